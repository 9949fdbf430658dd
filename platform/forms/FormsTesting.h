#pragma once
// Test doubles of the window system. Each installs itself process-wide for its
// lifetime and restores what was installed before when it goes:
//
//   nubra::ScriptedMsgBox boxes({nubra::vbYes});
//   nubra::ModalDriver driver;
//   driver.Expect([&](nubra::Form& f) { f.Controls()(u"cmdOK").OnClick(); });
//   form.Show(nubra::vbModal);            // the script runs inside the modal loop
//   EXPECT_EQ(boxes.Shown().at(0).prompt, u"...");

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/forms/MsgBox.h"
#include "platform/forms/Screen.h"

namespace nubra {

// Answers message boxes from a script and records every box shown. When the
// script is used up, a box gets its default button, as pressing Enter does.
class ScriptedMsgBox final : public MsgBoxPresenter {
 public:
  explicit ScriptedMsgBox(std::vector<int32_t> answers = {});
  ~ScriptedMsgBox() override;
  ScriptedMsgBox(const ScriptedMsgBox&) = delete;
  ScriptedMsgBox& operator=(const ScriptedMsgBox&) = delete;

  void Answer(int32_t answer) { answers_.push_back(answer); }
  const std::vector<MsgBoxRequest>& Shown() const noexcept { return shown_; }
  // Runs inside the next box, before it answers (e.g. to look at the forms behind it).
  std::function<void(const MsgBoxRequest&)> OnShow;

  int32_t Present(const MsgBoxRequest& request) override;

 private:
  std::deque<int32_t> answers_;
  std::vector<MsgBoxRequest> shown_;
  MsgBoxPresenter* previous_;
};

// Records every mouse pointer the program sets.
class PointerRecorder final : public PointerPresenter {
 public:
  PointerRecorder();
  ~PointerRecorder() override;
  PointerRecorder(const PointerRecorder&) = delete;
  PointerRecorder& operator=(const PointerRecorder&) = delete;

  const std::vector<int16_t>& Applied() const noexcept { return applied_; }
  void Apply(int16_t pointer) override { applied_.push_back(pointer); }

 private:
  std::vector<int16_t> applied_;
  PointerPresenter* previous_;
};

// Answers file-open dialogs from a script (a path, or nullopt for Cancel) and
// records every dialog shown. When the script is used up, the dialog is cancelled.
class ScriptedFileDialog final : public FileDialogPresenter {
 public:
  explicit ScriptedFileDialog(std::vector<std::optional<std::u16string>> choices = {});
  ~ScriptedFileDialog() override;
  ScriptedFileDialog(const ScriptedFileDialog&) = delete;
  ScriptedFileDialog& operator=(const ScriptedFileDialog&) = delete;

  void Choose(std::optional<std::u16string> choice) { choices_.push_back(std::move(choice)); }
  const std::vector<FileDialogRequest>& Shown() const noexcept { return shown_; }

  std::optional<std::u16string> OpenFile(const FileDialogRequest& request) override;

 private:
  std::deque<std::optional<std::u16string>> choices_;
  std::vector<FileDialogRequest> shown_;
  FileDialogPresenter* previous_;
};

// Plays the user inside modal loops: each modal Show runs the next expected
// script inside its loop, with the form on screen. A form still shown when its
// script returns, or shown with no script left, is hidden by the driver and
// recorded in LeftOpen(), so that a test never hangs in a modal loop.
class ModalDriver final : public ModalObserver {
 public:
  ModalDriver();
  ~ModalDriver() override;
  ModalDriver(const ModalDriver&) = delete;
  ModalDriver& operator=(const ModalDriver&) = delete;

  void Expect(std::function<void(Form&)> script) { scripts_.push_back(std::move(script)); }
  // Names of the forms shown modally, in order.
  const std::vector<std::u16string>& Shown() const noexcept { return shown_; }
  // Names of the forms the driver had to hide.
  const std::vector<std::u16string>& LeftOpen() const noexcept { return leftOpen_; }
  size_t Pending() const noexcept { return scripts_.size(); }

  void ModalLoopEntered(Form& form) override;

 private:
  std::deque<std::function<void(Form&)>> scripts_;
  std::vector<std::u16string> shown_;
  std::vector<std::u16string> leftOpen_;
  ModalObserver* previous_;
};

// Draws the form's client area with its controls to a PNG file; false when
// the file cannot be written.
bool SaveFormImage(const Form& form, const std::filesystem::path& png);

// Simulated user input on a control's widget (the focus widget for keys).
// Keys: a virtual key code and shift state, with the typed text for characters.
void ClickControl(Control& control);
void DoubleClickControl(Control& control);
void TypeText(Control& control, std::u16string_view text);
// The user closes the form with its title bar's close box.
void CloseFromTitleBar(Form& form);

}  // namespace nubra
