/*
 * Shows step texts in a borrowed label once enough time has passed since construction, and hides
 * and empties that label on destruction.
 */
#include "listing/ConfirmProgress.h"

#include <string>

#include "platform/core/Text.h"
#include "platform/forms/Label.h"

namespace nubra {

namespace {
std::u16string Number(int32_t n) { return FromUtf8(std::to_string(n)); }
}  // namespace

ConfirmProgress::ConfirmProgress(Label& label, std::chrono::milliseconds showAfter)
    : label_(label), started_(std::chrono::steady_clock::now()), showAfter_(showAfter) {}

ConfirmProgress::~ConfirmProgress() {
  label_.SetVisible(false);
  label_.SetCaption(u"");
}

void ConfirmProgress::Step(std::u16string_view text) {
  last_ = std::u16string(text);
  // The text is already kept, so Last() stays current while nothing shows; a zero showAfter lets
  // even the first step through.
  if (std::chrono::steady_clock::now() - started_ < showAfter_) return;
  label_.SetCaption(last_);
  if (!label_.Visible()) {
    label_.SetVisible(true);
    label_.ZOrder(0);
  }
  label_.DrawNow();
}

// Numbers go in as passed, without adding one: 2 and 5 give "2/5".
std::u16string CheckingRowText(int32_t row, int32_t rows) {
  return u"檢查第 " + Number(row) + u"/" + Number(rows) + u" 項...";
}

std::u16string ReadingPictureText(std::u16string_view fileName) {
  return u"讀取圖檔 " + std::u16string(fileName) + u"...";
}

std::u16string UploadingText(int32_t rows) { return u"上傳 " + Number(rows) + u" 項中..."; }

}  // namespace nubra
