#pragma once
// The base of every control placed on a form: position and size in twips,
// visibility, focus, tab order and the notifications every control raises.
// A new control kind derives from Control, makes its Qt widget and hands it to
// Attach() in its constructor:
//
//   class DBGrid : public nubra::Control {
//    public:
//     DBGrid(nubra::Form& form, std::u16string name) : Control(form, std::move(name)) {
//       Attach(new GridWidget);
//     }
//     ~DBGrid() override { DestroyWidget(); }  // before the grid's own members go
//   };
//
// Notifications are callbacks that the form's code sets
// (`txtMemo.OnChange = [this] { ... };`); an unset callback is not called.
// Every control is also callable late-bound by member name (Invoke), so it can
// be handed to a host method as an object.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/DispatchObject.h"
#include "platform/core/Variant.h"

class QWidget;

namespace nubra {

class Form;
class ControlEventFilter;

// Whether setting a value from code raises the control's change notification.
// The platform's controls raise it (Notify::Yes, the default); Notify::No sets
// the value silently.
enum class Notify { Yes, No };

// Mouse buttons and the shift state of key and mouse notifications.
enum : int16_t { vbLeftButton = 1, vbRightButton = 2, vbMiddleButton = 4 };
enum : int16_t { vbShiftMask = 1, vbCtrlMask = 2, vbAltMask = 4 };

// Virtual key codes of the key notifications (letters and digits are their
// upper-case character codes).
enum KeyCodeConstants : int16_t {
  vbKeyBack = 8,
  vbKeyTab = 9,
  vbKeyReturn = 13,
  vbKeyShift = 16,
  vbKeyControl = 17,
  vbKeyMenu = 18,
  vbKeyEscape = 27,
  vbKeySpace = 32,
  vbKeyPageUp = 33,
  vbKeyPageDown = 34,
  vbKeyEnd = 35,
  vbKeyHome = 36,
  vbKeyLeft = 37,
  vbKeyUp = 38,
  vbKeyRight = 39,
  vbKeyDown = 40,
  vbKeyInsert = 45,
  vbKeyDelete = 46,
  vbKeyF1 = 112,
  vbKeyF2 = 113,
  vbKeyF4 = 115,
};

class Control : public DispatchObject {
 public:
  ~Control() override;

  Form& Parent() const noexcept { return *form_; }
  const std::u16string& Name() const noexcept { return name_; }
  // Position in its control array, -1 when it belongs to none.
  int16_t Index() const noexcept { return index_; }

  // Position and size in twips within the form's client area.
  int32_t Left() const;
  int32_t Top() const;
  int32_t Width() const;
  int32_t Height() const;
  void SetLeft(int32_t twips);
  void SetTop(int32_t twips);
  void SetWidth(int32_t twips);
  void SetHeight(int32_t twips);
  // Move(left [, top [, width [, height]]]): what is left out keeps its value.
  void Move(double left, std::optional<double> top = std::nullopt,
            std::optional<double> width = std::nullopt,
            std::optional<double> height = std::nullopt);

  bool Visible() const noexcept { return visible_; }
  void SetVisible(bool visible);
  bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool enabled);

  // Tab order among the form's controls; setting an index moves the others up.
  int16_t TabIndex() const noexcept { return tabIndex_; }
  void SetTabIndex(int16_t index);
  // Whether Tab stops on the control (a click still focuses it).
  bool TabStop() const noexcept { return tabStop_; }
  void SetTabStop(bool stop);

  const std::u16string& Tag() const noexcept { return tag_; }
  void SetTag(std::u16string tag) { tag_ = std::move(tag); }
  const std::u16string& ToolTipText() const noexcept { return toolTip_; }
  void SetToolTipText(std::u16string text);

  // Gives the control the focus; error 5 when it is hidden or disabled.
  void SetFocus();
  bool HasFocus() const;
  // 0 brings the control to the front of its siblings, 1 sends it to the back.
  void ZOrder(int16_t position = 0);
  // Draws the control now, without letting other window events run.
  void DrawNow();

  // Notifications.
  std::function<void()> OnGotFocus;
  std::function<void()> OnLostFocus;
  // KeyCode = 0 swallows the key.
  std::function<void(int16_t& KeyCode, int16_t Shift)> OnKeyDown;
  std::function<void(int16_t& KeyCode, int16_t Shift)> OnKeyUp;
  // KeyAscii = 0 swallows the character; another code replaces it.
  std::function<void(int16_t& KeyAscii)> OnKeyPress;
  // X and Y in twips within the control.
  std::function<void(int16_t Button, int16_t Shift, float X, float Y)> OnMouseDown;
  std::function<void(int16_t Button, int16_t Shift, float X, float Y)> OnMouseMove;
  std::function<void(int16_t Button, int16_t Shift, float X, float Y)> OnMouseUp;
  std::function<void()> OnClick;
  std::function<void()> OnDblClick;

  // True once the control is being destroyed or was removed from its form.
  bool Detached() const noexcept { return removed_; }

  // The Qt widget (platform use: drawing, the grid, tests).
  QWidget* Widget() const noexcept { return widget_; }
  // The control a widget belongs to (the widget itself or one of its parents), or nullptr.
  static Control* FromWidget(const QWidget* widget);

  // Late-bound access to the control's members ("Left", "Visible", "SetFocus", ...).
  Variant Invoke(std::u16string_view name, InvokeKind kind, std::span<Variant> args) override;
  // The kind's name ("TextBox", "PictureBox", ...).
  std::u16string TypeName() const override { return u"Control"; }

 protected:
  // Registers the control with `form` under `name` (and control-array `index`).
  // Error 727 when the form already has a control of that name and index.
  Control(Form& form, std::u16string name, int16_t index = -1);

  // Destroys the widget now, with no more notifications. A kind whose widget
  // calls back into the kind's own members calls this first in its destructor
  // (the base destructor would destroy the widget after those members).
  void DestroyWidget();

  // Places `widget` on the form's client area and takes ownership of it.
  // `input` is the child that takes focus and keys when it is not the widget itself.
  void Attach(QWidget* widget, QWidget* input = nullptr);
  // Mouse notifications also from `part`, a child that receives the pointer
  // itself (a scroll area's viewport). After Attach.
  void WatchMouseOf(QWidget* part);

  // Derived kinds answer their own members here and return true; the base
  // answers the common ones. Raises 438 for a member no one knows.
  virtual bool InvokeOwn(std::u16string_view name, InvokeKind kind, std::span<Variant> args,
                         Variant& result);

  // Whether a mouse press and release raise OnClick (a button raises it itself).
  bool clickFromMouse_ = true;
  // Whether the control can take the focus at all (labels and images cannot);
  // a kind that changes it after Attach applies it with ApplyFocusPolicy.
  bool focusable_ = true;
  void ApplyFocusPolicy();
  // Pixels between the widget's corner and the control's inner area (its
  // border), which mouse coordinates are measured from.
  int clientOffset_ = 0;

 private:
  friend class Form;
  friend class ControlEventFilter;
  friend class FormWindow;
  friend class ControlCollection;
  void ApplyGeometry();

  Form* form_;
  std::u16string name_;
  int16_t index_;
  QWidget* widget_ = nullptr;
  QWidget* input_ = nullptr;
  ControlEventFilter* filter_ = nullptr;
  int32_t left_ = 0, top_ = 0, width_ = 1215, height_ = 495;
  bool visible_ = true;
  bool enabled_ = true;
  bool tabStop_ = true;
  bool removed_ = false;
  int16_t tabIndex_ = 0;
  std::u16string tag_;
  std::u16string toolTip_;
};

}  // namespace nubra
