#pragma once
// The label: a caption the user cannot edit, optionally framed.

#include <string>

#include "platform/forms/Control.h"

namespace nubra {

enum AlignmentConstants : int16_t { vbLeftJustify = 0, vbRightJustify = 1, vbCenter = 2 };

class Label : public Control {
 public:
  Label(Form& form, std::u16string name, int16_t index = -1);
  ~Label() override { DestroyWidget(); }

  // CR LF, CR or LF break lines; "&" marks an access key and is not shown.
  const std::u16string& Caption() const noexcept { return caption_; }
  void SetCaption(std::u16string caption);

  // 0 none, 1 fixed single.
  int16_t BorderStyle() const noexcept { return borderStyle_; }
  void SetBorderStyle(int16_t style);
  // 0 transparent (what lies behind shows through), 1 opaque (the window's colour).
  int16_t BackStyle() const noexcept { return backStyle_; }
  void SetBackStyle(int16_t style);
  int16_t Alignment() const noexcept { return alignment_; }
  void SetAlignment(int16_t alignment);
  // Long captions wrap at the label's width (always on; the label never grows).
  std::u16string TypeName() const override { return u"Label"; }

 protected:
  bool InvokeOwn(std::u16string_view name, InvokeKind kind, std::span<Variant> args,
                 Variant& result) override;

 private:
  std::u16string caption_;
  int16_t borderStyle_ = 0;
  int16_t backStyle_ = 0;
  int16_t alignment_ = vbLeftJustify;
};

}  // namespace nubra
