#pragma once
// The progress of a confirmation, for the user: once the work has taken longer than
// `showAfter`, each step's text ("檢查第 2/5 項", "讀取圖檔 large0.bmp", "上傳 5 項中...")
// shows in the window's progress label, drawn at once (no other window events run in
// between, so the listing is not read while it is being walked). The label goes when the
// progress ends.

#include <chrono>
#include <string>
#include <string_view>

namespace nubra {

class Label;

class ConfirmProgress {
 public:
  ConfirmProgress(Label& label, std::chrono::milliseconds showAfter);
  ~ConfirmProgress();
  ConfirmProgress(const ConfirmProgress&) = delete;
  ConfirmProgress& operator=(const ConfirmProgress&) = delete;

  void Step(std::u16string_view text);
  // The text of the last step, shown or not yet.
  const std::u16string& Last() const noexcept { return last_; }

 private:
  Label& label_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::milliseconds showAfter_;
  std::u16string last_;
};

// The steps' texts.
std::u16string CheckingRowText(int32_t row, int32_t rows);
std::u16string ReadingPictureText(std::u16string_view fileName);
std::u16string UploadingText(int32_t rows);

}  // namespace nubra
