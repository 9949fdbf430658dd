#include "platform/forms/Label.h"

#include <QLabel>

#include "platform/automation/DispatchTable.h"
#include "platform/core/Conversions.h"
#include "platform/forms/Form.h"
#include "platform/forms/detail/Painting.h"

namespace nubra {

namespace {

const bool kRegistered = [] {
  RegisterControlKind(u"VB.Label", [](Form& f, std::u16string name) {
    return std::make_unique<Label>(f, std::move(name));
  });
  return true;
}();

Qt::Alignment QtAlignment(int16_t a) {
  Qt::Alignment h = a == vbRightJustify ? Qt::AlignRight
                    : a == vbCenter     ? Qt::AlignHCenter
                                        : Qt::AlignLeft;
  return h | Qt::AlignTop;
}

}  // namespace

Label::Label(Form& form, std::u16string name, int16_t index)
    : Control(form, std::move(name), index) {
  focusable_ = false;
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(QtAlignment(alignment_));
  Attach(label);
}

void Label::SetCaption(std::u16string caption) {
  caption_ = std::move(caption);
  static_cast<QLabel*>(Widget())->setText(WithoutAccessKeys(CaptionLines(caption_)));
}

void Label::SetBorderStyle(int16_t style) {
  if (style < 0 || style > 1) Raise(380, u"Invalid property value");
  borderStyle_ = style;
  auto* label = static_cast<QLabel*>(Widget());
  label->setFrameStyle(style == 1 ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
  label->setLineWidth(1);
}

void Label::SetBackStyle(int16_t style) {
  if (style < 0 || style > 1) Raise(380, u"Invalid property value");
  backStyle_ = style;
  Widget()->setAutoFillBackground(style == 1);
}

void Label::SetAlignment(int16_t alignment) {
  if (alignment < 0 || alignment > 2) Raise(380, u"Invalid property value");
  alignment_ = alignment;
  static_cast<QLabel*>(Widget())->setAlignment(QtAlignment(alignment));
}

bool Label::InvokeOwn(std::u16string_view name, InvokeKind kind, std::span<Variant> args,
                      Variant& result) {
  if (FoldMemberName(name) != FoldMemberName(u"Caption") && !name.empty()) return false;
  if (kind == InvokeKind::PropertyLet || kind == InvokeKind::PropertySet) {
    if (args.empty()) Raise(errc::kWrongNumberOfArguments);
    SetCaption(CStr(args.back().Deref()));
    result = Variant();
  } else {
    result = Variant(caption_);
  }
  return true;
}

}  // namespace nubra
