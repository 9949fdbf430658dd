#pragma once
// While an InputBlock lives, its form takes no keyboard or pointer input: key, mouse,
// wheel and input-method events for the form's window or its controls are dropped, and
// so is what was queued for them when the block ends (the user's clicks and keys during
// a long piece of work do not act afterwards). Other windows, message boxes shown
// meanwhile among them, get their input as usual; drawing goes on.
//
//   {
//     nubra::InputBlock block(form);
//     ...  // long work on the user-interface thread
//   }

class QObject;

namespace nubra {

class Form;

class InputBlock {
 public:
  explicit InputBlock(Form& form);
  ~InputBlock();
  InputBlock(const InputBlock&) = delete;
  InputBlock& operator=(const InputBlock&) = delete;

 private:
  QObject* filter_;
};

}  // namespace nubra
