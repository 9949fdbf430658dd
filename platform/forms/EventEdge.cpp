#include "platform/forms/EventEdge.h"

#include <QtGlobal>
#include <new>

#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/core/Translation.h"
#include "platform/forms/MsgBox.h"
#include "platform/forms/Screen.h"

namespace nubra {

std::u16string UnhandledErrorPrompt(int32_t number, const std::u16string& description) {
  return TranslateFormat("Errors", FromUtf8(NUBRA_TR_NOOP("Errors", "Run-time error '%1':")),
                         {FromUtf8(std::to_string(number))}) +
         u"\r\n\r\n" + description;
}

namespace {

// The number and description an error stands for; errors that are not the
// platform's own get the numbers the platform gives such failures.
std::pair<int32_t, std::u16string> Describe(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ComError& e) {
    return {e.Number(), e.Description().empty() ? StandardErrorText(e.Number()) : e.Description()};
  } catch (const std::bad_alloc&) {
    return {errc::kOutOfMemory, StandardErrorText(errc::kOutOfMemory)};
  } catch (const std::exception& e) {
    return {51, u"Internal error: " + FromUtf8(e.what())};
  } catch (...) {
    return {51, StandardErrorText(51)};
  }
}

}  // namespace

void ReportUnhandledError(std::exception_ptr failure) noexcept {
  try {
    auto [number, description] = Describe(failure);
    Screen.SetMousePointer(vbDefault);
    // A ComError's description is translated already; the texts made here are not.
    MsgBox(UnhandledErrorPrompt(number, TranslateDescription(description)), vbCritical);
  } catch (const std::exception& e) {
    // Nothing left to show it with (the message box itself failed).
    qWarning("unhandled error could not be shown: %s", e.what());
  } catch (...) {
    qWarning("unhandled error could not be shown");
  }
}

}  // namespace nubra
