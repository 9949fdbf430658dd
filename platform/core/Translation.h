#pragma once
// Texts a user reads (error descriptions, messages of our own, headings of the tools) in the
// user interface language. The core knows no translation system: it holds one translator
// hook, which platform/os installs from the language's catalogues (os/Translations.h).
// Without a hook, and for every text a catalogue lacks, a text stays as it is, so the C
// locale shows each text exactly as written in the code.
//
// Source texts are marked where they are written, for the catalogue tool (lupdate):
//   NUBRA_TR_NOOP("Errors", "Type mismatch")   a UTF-8 literal, translated later
//   NUBRA_TR("nubra-ec", "Uploads")            translated here and now (UTF-8 result)
// Error descriptions use the context "Errors"; ComError translates its description when it
// is made, exactly or through the message templates of MessageCatalogue.h.
//
// The hook is set once at start-up, before other threads raise errors; reading it is safe
// from any thread (an atomic pointer; the translator it points to only reads).

#include <initializer_list>
#include <string>
#include <string_view>

// Marks a source text for the catalogue tool; the text itself, untranslated.
#define NUBRA_TR_NOOP(context, text) text
// The text translated in `context`, as UTF-8.
#define NUBRA_TR(context, text) ::nubra::TranslateUtf8(context, text)

namespace nubra {

// The translation of `source` in `context`, or an empty text when there is none.
using TranslatorHook = std::u16string (*)(std::string_view context, std::u16string_view source);

// Installs the process's translator (nullptr: none; every text stays as it is).
void SetTranslatorHook(TranslatorHook hook) noexcept;
bool HasTranslatorHook() noexcept;

// `source` translated in `context`, or `source` itself.
std::u16string Translate(std::string_view context, std::u16string_view source);
std::string TranslateUtf8(std::string_view context, std::string_view source);

// `source` translated, with %1, %2 ... replaced by `args` (as QString::arg numbers them).
std::u16string TranslateFormat(std::string_view context, std::u16string_view source,
                               std::initializer_list<std::u16string_view> args);

// An error description translated: exactly when the catalogue holds it, else through the
// first message template it matches ("The settings file %1 cannot be read"), whose
// arguments are translated in turn (a reason at the end may itself be a description).
std::u16string TranslateDescription(std::u16string_view description);

}  // namespace nubra
