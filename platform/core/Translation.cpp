#include "platform/core/Translation.h"

#include <atomic>
#include <vector>

#include "platform/core/MessageCatalogue.h"
#include "platform/core/Text.h"

namespace nubra {

namespace {

std::atomic<TranslatorHook> gHook{nullptr};

constexpr std::string_view kErrors = "Errors";

// Replaces %1 .. %9 by the arguments (one pass, so an argument holding "%2" stays as it is).
std::u16string Fill(std::u16string_view pattern, const std::vector<std::u16string>& args) {
  std::u16string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char16_t next = i + 1 < pattern.size() ? pattern[i + 1] : u'\0';
    const size_t n = next >= u'1' && next <= u'9' ? static_cast<size_t>(next - u'1') : args.size();
    if (pattern[i] == u'%' && n < args.size()) {
      out += args[n];
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// A template cut at its placeholders: the fixed pieces around them and, per placeholder,
// its number (0 for %1).
struct Cut {
  std::u16string_view source;
  std::vector<std::u16string_view> pieces;  // one more than placeholders
  std::vector<size_t> numbers;
};

Cut CutTemplate(std::u16string_view t) {
  Cut cut;
  cut.source = t;
  size_t start = 0;
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i] == u'%' && t[i + 1] >= u'1' && t[i + 1] <= u'9') {
      cut.pieces.push_back(t.substr(start, i - start));
      cut.numbers.push_back(static_cast<size_t>(t[i + 1] - u'1'));
      start = i + 2;
      ++i;
    }
  }
  cut.pieces.push_back(t.substr(start));
  return cut;
}

// The arguments (by placeholder number) that make `text` from a template with at least one
// placeholder, or false.
// Each fixed piece is found at its first place after the previous one; the last must end
// the text.
bool Match(const Cut& cut, std::u16string_view text, std::vector<std::u16string>& args) {
  const std::u16string_view first = cut.pieces.front(), last = cut.pieces.back();
  if (text.size() < first.size() + last.size() || !text.starts_with(first) || !text.ends_with(last))
    return false;
  const size_t end = text.size() - last.size();
  size_t pos = first.size();
  args.assign(cut.numbers.size(), {});
  for (size_t k = 0; k < cut.numbers.size(); ++k) {
    size_t next = end;
    if (k + 1 < cut.numbers.size()) {
      next = text.find(cut.pieces[k + 1], pos);
      if (next == std::u16string_view::npos || next > end) return false;
    }
    if (cut.numbers[k] >= args.size()) return false;
    args[cut.numbers[k]] = std::u16string(text.substr(pos, next - pos));
    pos = next + cut.pieces[k + 1].size();
  }
  return true;
}

}  // namespace

void SetTranslatorHook(TranslatorHook hook) noexcept { gHook.store(hook); }

bool HasTranslatorHook() noexcept { return gHook.load() != nullptr; }

std::u16string Translate(std::string_view context, std::u16string_view source) {
  if (TranslatorHook hook = gHook.load(); hook && !source.empty()) {
    std::u16string t = hook(context, source);
    if (!t.empty()) return t;
  }
  return std::u16string(source);
}

std::string TranslateUtf8(std::string_view context, std::string_view source) {
  if (!HasTranslatorHook()) return std::string(source);
  return ToUtf8(Translate(context, FromUtf8(source)));
}

std::u16string TranslateFormat(std::string_view context, std::u16string_view source,
                               std::initializer_list<std::u16string_view> args) {
  return Fill(Translate(context, source), std::vector<std::u16string>(args.begin(), args.end()));
}

std::u16string TranslateDescription(std::u16string_view description) {
  const TranslatorHook hook = gHook.load();
  if (!hook || description.empty()) return std::u16string(description);
  if (std::u16string t = hook(kErrors, description); !t.empty()) return t;
  static const std::vector<Cut> kCuts = [] {
    std::vector<Cut> cuts;
    for (const std::u16string& pattern : MessageTemplates()) cuts.push_back(CutTemplate(pattern));
    return cuts;
  }();
  std::vector<std::u16string> args;
  for (const Cut& cut : kCuts) {
    if (!Match(cut, description, args)) continue;
    std::u16string t = hook(kErrors, cut.source);
    if (t.empty()) continue;
    for (std::u16string& a : args) a = TranslateDescription(a);
    return Fill(t, args);
  }
  return std::u16string(description);
}

}  // namespace nubra
