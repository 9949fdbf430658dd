#pragma once
// The host's date-entry control: a date typed into a masked box, with a
// button (and F4 / Alt+Down) that asks the host for its date picker. The value
// is text: "yyyymmdd", or "" for no date.
//
// Three display settings, as the host hands them out (its GetDateFormat):
// - CalendarType: 0 years of the common era, 1 years of the Republic era
//   (common-era year - 1911, written with as many digits as the format's "y"s).
// - ButtonStyle: 0 no picker button, 1 a picker button beside the box
//   (F4 and Alt+Down ask for the picker either way).
// - DateFormat: the display pattern, "yyyy/mm/dd" by default: runs of y, m and
//   d are the year, month and day; any other character is shown as it is.
//
// Typing: digits fill the mask from the first position of an empty box. The
// value changes once the text is a whole valid date (or blank). Leaving the box
// with text that is neither shows a message box saying the date was refused and
// keeps the text for correction; the value stays what it was.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/forms/Control.h"

namespace nubra {

class TzDate : public Control {
 public:
  TzDate(Form& form, std::u16string name, int16_t index = -1);
  ~TzDate() override { DestroyWidget(); }

  // "yyyymmdd" or "" (no date).
  const std::u16string& Value() const noexcept { return value_; }
  // Takes "yyyymmdd" (or "", or blanks, for no date); error 380 for text that
  // is no date. Raises OnChange when the value changes, unless told not to.
  void SetValue(std::u16string_view value, Notify notify = Notify::Yes);

  uint8_t CalendarType() const noexcept { return calendar_; }
  void SetCalendarType(uint8_t type);
  uint8_t ButtonStyle() const noexcept { return buttonStyle_; }
  void SetButtonStyle(uint8_t style);
  const std::u16string& DateFormat() const noexcept { return format_; }
  void SetDateFormat(std::u16string format);
  // The three settings at once, in the host's order.
  void SetDisplayFormat(uint8_t calendarType, uint8_t buttonStyle, std::u16string format);

  // The text shown (the value in the display format, blanks for no date).
  std::u16string Text() const;

  // The value changed through the user or the code.
  std::function<void()> OnChange;
  // The user asked for the date picker; the host is expected to set Value.
  std::function<void()> OnSelectDate;

  std::u16string TypeName() const override { return u"TzDate"; }

 protected:
  bool InvokeOwn(std::u16string_view name, InvokeKind kind, std::span<Variant> args,
                 Variant& result) override;

 private:
  friend class TzDateInput;
  void Rebuild();
  void Show();
  void Edited();
  void Left();
  void AskPicker();

  std::u16string value_;
  uint8_t calendar_ = 0;
  uint8_t buttonStyle_ = 1;
  std::u16string format_ = u"yyyy/mm/dd";
};

// The display text of a "yyyymmdd" value under a calendar type and pattern
// ("" gives the pattern's blanks); the value under the same, from the display
// text ("" when the text holds no complete, valid date).
std::u16string TzDateDisplay(std::u16string_view value, uint8_t calendarType,
                             std::u16string_view format);
std::u16string TzDateParse(std::u16string_view text, uint8_t calendarType,
                           std::u16string_view format);

}  // namespace nubra
