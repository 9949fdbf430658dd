#include "platform/forms/Image.h"

#include <QPainter>
#include <QPen>
#include <QWidget>

#include "platform/automation/DispatchTable.h"
#include "platform/forms/Form.h"
#include "platform/forms/Screen.h"
#include "platform/forms/detail/PictureData.h"

namespace nubra {

namespace {

const bool kRegistered = [] {
  RegisterControlKind(u"VB.Image", [](Form& f, std::u16string name) {
    return std::make_unique<Image>(f, std::move(name));
  });
  return true;
}();

class ImageWidget final : public QWidget {
 public:
  const QImage* image = nullptr;
  bool stretch = false;
  bool border = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QRect inner = rect();
    if (border) {
      p.setPen(Qt::black);
      p.drawRect(inner.adjusted(0, 0, -1, -1));
      inner.adjust(1, 1, -1, -1);
    }
    if (image) {
      p.save();
      p.setClipRect(inner);
      if (stretch)
        p.drawImage(inner, *image);
      else
        p.drawImage(inner.topLeft(), *image);
      p.restore();
    }
    if (hasFocus()) {
      // A dotted frame inside the border, over the picture.
      p.setPen(QPen(palette().color(QPalette::Highlight), 2, Qt::DotLine));
      p.drawRect(inner.adjusted(1, 1, -2, -2));
    }
  }
  void focusInEvent(QFocusEvent* e) override {
    QWidget::focusInEvent(e);
    update();
  }
  void focusOutEvent(QFocusEvent* e) override {
    QWidget::focusOutEvent(e);
    update();
  }
};

}  // namespace

Image::Image(Form& form, std::u16string name, int16_t index)
    : Control(form, std::move(name), index) {
  focusable_ = false;
  Attach(new ImageWidget);
}

void Image::SetPicture(Ref<nubra::Picture> picture) {
  picture_ = std::move(picture);
  if (picture_ && !stretch_) {
    int frame = borderStyle_ ? 2 : 0;
    SetWidth(PixelsToTwipsX(picture_->PixelWidth() + frame));
    SetHeight(PixelsToTwipsY(picture_->PixelHeight() + frame));
  }
  Refresh();
}

void Image::SetStretch(bool stretch) {
  stretch_ = stretch;
  Refresh();
}

void Image::SetBorderStyle(int16_t style) {
  if (style < 0 || style > 1) Raise(380, u"Invalid property value");
  borderStyle_ = style;
  Refresh();
}

void Image::SetTakesFocus(bool takes) {
  focusable_ = takes;
  ApplyFocusPolicy();
}

void Image::Refresh() {
  auto* w = static_cast<ImageWidget*>(Widget());
  w->image = picture_ ? &picture_->Data().image : nullptr;
  w->stretch = stretch_;
  w->border = borderStyle_ == 1;
  w->update();
}

bool Image::InvokeOwn(std::u16string_view name, InvokeKind kind, std::span<Variant> args,
                      Variant& result) {
  if (FoldMemberName(name) != FoldMemberName(u"Picture")) return false;
  if (kind == InvokeKind::PropertySet || kind == InvokeKind::PropertyLet) {
    if (args.empty()) Raise(errc::kWrongNumberOfArguments);
    const Variant& v = args.back().Deref();
    if (v.IsNothing() || v.IsEmpty()) {
      SetPicture(nullptr);
    } else {
      auto p = RefCast<nubra::Picture>(v.AsObject());
      if (!p) Raise(errc::kTypeMismatch);
      SetPicture(p);
    }
    result = Variant();
  } else {
    result = picture_ ? Variant(picture_) : Variant(ObjectRef());
  }
  return true;
}

}  // namespace nubra
