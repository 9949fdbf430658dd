#pragma once
// SendKeys: keystrokes for the focused control, in the platform's key syntax:
// single characters ("a", "A" is Shift+A), "{DOWN}", "{UP}", "{LEFT}",
// "{RIGHT}", "{ENTER}" or "~", "{TAB}", "{ESC}", "{BS}", "{DEL}", "{HOME}",
// "{END}", "{PGUP}", "{PGDN}", "{INSERT}", "{F1}".."{F16}", "{x n}" for n
// times x, and the prefixes "+" Shift, "^" Ctrl, "%" Alt (on one key or on a
// group in parentheses). Names ignore letter case; "{+}" and the like send the
// character itself.

#include <cstdint>
#include <string>
#include <string_view>

namespace nubra {

// Queues the keys; each goes to whatever control has the focus when it is
// processed (at the next DoEvents or return to the event loop). With `wait`
// the keys are processed before the call returns. Error 5 for a key name the
// syntax does not know.
void SendKeys(std::u16string_view keys, bool wait = false);

// The SendKeys text that presses the key with this virtual key code, without
// shift keys: named keys by their names ("{DOWN}", "{DEL}", "{F12}"), letters
// as the small letters their keys type ("A" would be Shift+A), digits, keypad
// and punctuation keys as the characters they type on the US layout, characters
// the syntax reserves in braces ("{+}"). Empty for a key that has no SendKeys
// form (Shift, Ctrl, Alt, lock keys, a key code the platform does not define).
std::u16string SendKeysOfKeyCode(int16_t keyCode);

}  // namespace nubra
