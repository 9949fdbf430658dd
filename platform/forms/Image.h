#pragma once
// The image control: shows a picture; double-click is its usual notification.
// Like the platform's, it takes no focus, unless the form's code lets it
// (SetTakesFocus): then it stands in the tab order, shows a focus frame and
// raises the key notifications, so that a keyboard user can reach what its
// double-click does.

#include "platform/forms/Control.h"
#include "platform/forms/Picture.h"

namespace nubra {

class Image : public Control {
 public:
  Image(Form& form, std::u16string name, int16_t index = -1);
  ~Image() override { DestroyWidget(); }

  const Ref<nubra::Picture>& Picture() const noexcept { return picture_; }
  // nullptr shows nothing. Without Stretch the control takes the picture's
  // size, as the platform's image control does; with Stretch the picture is
  // scaled to the control.
  void SetPicture(Ref<nubra::Picture> picture);

  bool Stretch() const noexcept { return stretch_; }
  void SetStretch(bool stretch);
  // 0 none, 1 fixed single.
  int16_t BorderStyle() const noexcept { return borderStyle_; }
  void SetBorderStyle(int16_t style);

  bool TakesFocus() const noexcept { return focusable_; }
  void SetTakesFocus(bool takes);

  std::u16string TypeName() const override { return u"Image"; }

 protected:
  bool InvokeOwn(std::u16string_view name, InvokeKind kind, std::span<Variant> args,
                 Variant& result) override;

 private:
  void Refresh();

  Ref<nubra::Picture> picture_;
  bool stretch_ = false;
  int16_t borderStyle_ = 0;
};

}  // namespace nubra
