#pragma once
// A form: a top-level window with the platform's members. Its controls are
// placed in twips within its client area. A form's code derives from Form,
// holds its controls as members and sets their notifications:
//
//   class frmDemo : public nubra::Form {
//    public:
//     frmDemo() : Form(u"frmDemo") {
//       SetCaption(u"示範");
//       SetClientSize(4800, 3600);
//       cmdOK.Move(120, 120, 1215, 375);
//       cmdOK.OnClick = [this] { Hide(); };
//     }
//     nubra::CommandButton cmdOK{*this, u"cmdOK"};
//   };
//
// Show(vbModal) returns when the form is hidden (or unloaded). Controls added
// at run time (Controls().Add) belong to the form and go when removed or when
// the form unloads.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/DispatchObject.h"
#include "platform/forms/Control.h"

class QWidget;
class QEventLoop;

namespace nubra {

class Control;
class Form;
class Variant;
class FormWindow;

enum FormShowConstants : int16_t { vbModeless = 0, vbModal = 1 };

// A font as the platform describes it; sizes in points.
struct StdFont {
  std::u16string Name = u"新細明體";
  double Size = 9;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
};

// The controls of a form, in the order they were created.
class ControlCollection {
 public:
  int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
  // By position (0-based); error 9 outside.
  Control& operator()(int32_t position) const;
  // By name, or by name and control-array index; error 730 when there is none.
  Control& operator()(std::u16string_view name) const;
  Control& operator()(std::u16string_view name, int16_t index) const;
  // The same lookups without an error: nullptr when there is none.
  Control* Find(std::u16string_view name, int16_t index = -1) const;

  // Adds a control of a registered kind ("VB.PictureBox", "VB.TextBox", ...)
  // at run time; error 711 for an unknown kind, 727 for a name in use.
  Control& Add(std::u16string_view progId, std::u16string name);
  template <class T>
  T& Add(std::u16string name);
  // Removes a control added at run time; error 730 when there is none by that
  // name, 365 for a control the form's code declared.
  void Remove(std::u16string_view name);

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  friend class Form;
  friend class Control;
  explicit ControlCollection(Form& form) : form_(form) {}
  ~ControlCollection();
  Control& Adopt(std::unique_ptr<Control> control);

  Form& form_;
  std::vector<Control*> items_;
  std::vector<std::unique_ptr<Control>> added_;
};

// Makes controls of one kind for ControlCollection::Add.
using ControlFactory = std::function<std::unique_ptr<Control>(Form& form, std::u16string name)>;
// Registers a kind under its ProgID (case-insensitive); the platform's own
// kinds ("VB.TextBox", "VB.Label", "VB.CommandButton", "VB.Image",
// "VB.PictureBox") are registered already.
void RegisterControlKind(std::u16string_view progId, ControlFactory factory);

class Form : public DispatchObject {
 public:
  explicit Form(std::u16string name = u"Form1");
  ~Form() override;

  const std::u16string& Name() const noexcept { return name_; }

  const std::u16string& Caption() const noexcept { return caption_; }
  void SetCaption(std::u16string caption);

  // Outer position and size in twips (frame included).
  int32_t Left() const;
  int32_t Top() const;
  int32_t Width() const;
  int32_t Height() const;
  void SetLeft(int32_t twips);
  void SetTop(int32_t twips);
  void SetWidth(int32_t twips);
  void SetHeight(int32_t twips);
  void Move(int32_t left, int32_t top, int32_t width, int32_t height);
  // The client area in twips (the form's inner size, where controls are placed).
  int32_t ScaleWidth() const;
  int32_t ScaleHeight() const;
  void SetClientSize(int32_t widthTwips, int32_t heightTwips);
  // The frame: 2 sizable (the default), 1 fixed single (the user cannot resize
  // the window; the code still can); other values are error 380.
  int16_t BorderStyle() const noexcept { return borderStyle_; }
  void SetBorderStyle(int16_t style);

  // The form's font; its controls use it too.
  const StdFont& Font() const noexcept { return font_; }
  void SetFont(const StdFont& font);
  // Width and height of a text in the form's font, in twips. A text of several
  // lines (separated by CR LF or LF) measures its widest line and all lines.
  float TextWidth(std::u16string_view text) const;
  float TextHeight(std::u16string_view text) const;

  ControlCollection& Controls() noexcept { return controls_; }
  const ControlCollection& Controls() const noexcept { return controls_; }
  // The control that has, or last had, the focus within this form; nullptr for none.
  Control* ActiveControl() const;

  // Forms are not children of a multiple-document frame here.
  bool MDIChild() const noexcept { return false; }
  // Loads the form (raising OnLoad) unless it is loaded.
  void Load();
  // Shows the form, loading it first. vbModal: application-modal, returning
  // when the form is hidden or unloaded; error 400 when it is shown already.
  // An error raised by the modal observer's script (tests) ends the display
  // and is raised again here.
  void Show(int16_t modal = vbModeless);
  void Hide();
  // Hides the form, raises OnQueryUnload and OnUnload (either may cancel),
  // and removes the controls added at run time. The form can be loaded again.
  void Unload();

  bool IsLoaded() const noexcept { return loaded_; }
  bool Visible() const;
  bool IsModal() const noexcept { return modalDepth_ > 0; }

  // Notifications.
  std::function<void()> OnLoad;
  std::function<void()> OnActivate;
  std::function<void()> OnResize;
  // UnloadMode: 0 the user closed the window, 1 the code called Unload.
  std::function<void(int16_t& Cancel, int16_t UnloadMode)> OnQueryUnload;
  std::function<void(int16_t& Cancel)> OnUnload;

  // The top-level Qt widget; controls are its children.
  QWidget* Window() const noexcept;
  // The form a widget belongs to, or nullptr.
  static Form* FromWidget(const QWidget* widget);
  // How many forms are shown.
  static int ShownCount();

  Variant Invoke(std::u16string_view name, InvokeKind kind, std::span<Variant> args) override;
  std::u16string TypeName() const override { return name_; }

 private:
  friend class Control;
  friend class FormWindow;
  friend class ControlCollection;
  void UserClose(bool& accept);
  void ApplyTabOrder();
  void FocusFirst();
  void BringToFront();
  Control* NextInTabOrder(Control* from, bool forward) const;
  bool RunUnload(int16_t mode);
  void ResizeClient(int width, int height);

  std::u16string name_;
  std::u16string caption_;
  StdFont font_;
  FormWindow* window_;
  ControlCollection controls_{*this};
  bool loaded_ = false;
  int16_t borderStyle_ = 2;
  int modalDepth_ = 0;
  QEventLoop* modalLoop_ = nullptr;
  std::vector<std::unique_ptr<Control>> removed_;
};

template <class T>
T& ControlCollection::Add(std::u16string name) {
  return static_cast<T&>(Adopt(std::make_unique<T>(form_, std::move(name))));
}

// What runs inside every modal loop: tests install a driver (FormsTesting.h)
// that performs the user's actions there.
class ModalObserver {
 public:
  virtual ~ModalObserver() = default;
  // Called inside the loop of `form`'s modal Show, once it is on screen.
  virtual void ModalLoopEntered(Form& form) = 0;
};
// Installs `observer` process-wide (nullptr: none); returns the previous one.
ModalObserver* SetModalObserver(ModalObserver* observer);

}  // namespace nubra
