#pragma once
// The edge between the window system's event loop and the notifications the
// program's code handles. Every notification that real input (a key, a click,
// a text edit, a close box, a shortcut) raises runs through AtEventEdge: an
// error it raises never unwinds into Qt's event loop. The edge shows it as an
// unhandled error: the mouse pointer goes back to default and a critical
// message box titled with the application title shows
//   "Run-time error 'N':" + CR LF CR LF + description
// The window stays shown and usable.
//
// Notifications raised by the program's own calls (a value set from code, a
// button pressed from code) are not at an edge: their errors reach the caller.

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace nubra {

// The prompt the edge shows for an error number and its description.
std::u16string UnhandledErrorPrompt(int32_t number, const std::u16string& description);

// Shows the error held by `failure` as described above. Never raises.
void ReportUnhandledError(std::exception_ptr failure) noexcept;

// Runs `handler`; an error it raises is reported and goes no further.
template <class F>
void AtEventEdge(F&& handler) noexcept {
  try {
    std::forward<F>(handler)();
  } catch (...) {
    ReportUnhandledError(std::current_exception());
  }
}

}  // namespace nubra
