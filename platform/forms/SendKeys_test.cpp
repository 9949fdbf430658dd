#include "platform/forms/SendKeys.h"

#include <gtest/gtest.h>

#include <QImage>

#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/forms/App.h"
#include "platform/forms/Form.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/Label.h"
#include "platform/forms/PictureBox.h"
#include "platform/forms/TextBox.h"
#include "platform/testing/TestSupport.h"

namespace nubra {
namespace {

class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    a.Move(120, 120, 2000, 300);
    b.Move(120, 600, 2000, 300);
    pic.Move(120, 1000, 2000, 600);
    pic.OnKeyUp = [this](int16_t& code, int16_t shift) { keys.emplace_back(code, shift); };
    form.Show();
    DoEvents();
  }
  void TearDown() override { form.Hide(); }

  Form form;
  TextBox a{form, u"txtA"};
  TextBox b{form, u"txtB"};
  PictureBox pic{form, u"picTip"};
  std::vector<std::pair<int16_t, int16_t>> keys;
};

TEST_F(Keys, ReachTheFocusedControlOnly) {
  b.SetFocus();
  SendKeys(u"ab{LEFT}X");
  EXPECT_EQ(b.Text(), u"") << "queued, not yet processed";
  DoEvents();
  EXPECT_EQ(b.Text(), u"aXb");
  EXPECT_EQ(a.Text(), u"");
  a.SetFocus();
  SendKeys(u"{a 3}{+}~", true);
  EXPECT_EQ(a.Text(), u"aaa+");
}

TEST_F(Keys, KeyCodesAndShiftStatesTheTipWindowSendsAndReceives) {
  struct Case {
    std::u16string keys;
    std::vector<std::pair<int16_t, int16_t>> seen;
  };
  const Case cases[] = {
      {u"{DOWN}", {{40, 0}}},
      {u"{UP}{Left}{Right}", {{38, 0}, {37, 0}, {39, 0}}},
      {u"+{DOWN}+{UP}", {{40, 1}, {38, 1}}},
      {u"+{ENTER}", {{13, 1}}},
      {u"a", {{65, 0}}},
      {u"A", {{65, 1}}},  // an upper-case letter is Shift and the letter
      {u"5", {{53, 0}}},
      {u"^(ab)", {{65, 2}, {66, 2}}},
      {u"{F4}{ESC}{TAB}", {{115, 0}, {27, 0}}},  // Tab moves on; its key-up goes elsewhere
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.keys));
    keys.clear();
    pic.SetFocus();
    DoEvents();
    SendKeys(c.keys, true);
    EXPECT_EQ(keys, c.seen);
  }
}

TEST_F(Keys, TheFocusMovingBetweenKeysTakesTheRestAlong) {
  a.OnChange = [this] {
    if (a.Text() == u"x") b.SetFocus();
  };
  a.SetFocus();
  SendKeys(u"xyz", true);
  EXPECT_EQ(a.Text(), u"x");
  EXPECT_EQ(b.Text(), u"yz");
}

TEST_F(Keys, AKeyCodeAsSendKeysTextPressesTheSameKey) {
  struct Case {
    int16_t code;
    std::u16string text;
  };
  const Case cases[] = {
      {vbKeyDown, u"{DOWN}"}, {vbKeyUp, u"{UP}"},       {vbKeyLeft, u"{LEFT}"},
      {vbKeyRight, u"{RIGHT}"}, {vbKeyDelete, u"{DEL}"}, {vbKeyHome, u"{HOME}"},
      {vbKeyEnd, u"{END}"},   {vbKeyPageUp, u"{PGUP}"}, {vbKeyPageDown, u"{PGDN}"},
      {vbKeyInsert, u"{INSERT}"}, {vbKeyF1, u"{F1}"},   {123, u"{F12}"},
      {vbKeyBack, u"{BS}"},   {vbKeyEscape, u"{ESC}"},  {vbKeyReturn, u"{ENTER}"},
      {65, u"a"},             {90, u"z"},               {48, u"0"},
      {57, u"9"},             {186, u";"},              {187, u"="},
      {189, u"-"},            {190, u"."},              {191, u"/"},
      {219, u"{[}"},          {222, u"'"},              {vbKeySpace, u" "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(SendKeysOfKeyCode(c.code), c.text);
    keys.clear();
    pic.SetFocus();
    DoEvents();
    SendKeys(SendKeysOfKeyCode(c.code), true);
    EXPECT_EQ(keys, (std::vector<std::pair<int16_t, int16_t>>{{c.code, 0}}));
  }
  // Keypad keys type their characters; the character's own key comes back.
  EXPECT_EQ(SendKeysOfKeyCode(96), u"0");
  EXPECT_EQ(SendKeysOfKeyCode(107), u"{+}");
  for (int none : {0, 1, 16, 17, 18, 20, 144, 229, 300, -5}) {
    SCOPED_TRACE(none);
    EXPECT_EQ(SendKeysOfKeyCode(static_cast<int16_t>(none)), u"");
  }
}

TEST_F(Keys, UnknownNamesAndBrokenSyntaxAreError5) {
  for (const char16_t* bad : {u"{NOPE}", u"{DOWN", u"(ab", u"+", u"{F17}", u"}"}) {
    SCOPED_TRACE(ToUtf8(bad));
    try {
      SendKeys(bad);
      ADD_FAILURE() << "accepted";
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), 5);
    }
  }
  DoEvents();
}

TEST(FormImage, AFormDrawnToPng) {
  testing::TempDir dir;
  Form form;
  form.SetClientSize(3000, 1500);
  Label lbl(form, u"lblPrompt");
  lbl.SetCaption(u"異動人員");
  lbl.Move(150, 150, 1500, 300);
  ASSERT_TRUE(SaveFormImage(form, dir / "form.png"));
  QImage img(QString::fromStdString((dir / "form.png").string()));
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.size(), QSize(200, 100));
  // The caption left ink inside the label, and none outside it on the right.
  QColor back = img.pixelColor(199, 99);
  int ink = 0, outside = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      if (img.pixelColor(x, y) == back) continue;
      bool inLabel = x >= 10 && x < 110 && y >= 10 && y < 30;
      (inLabel ? ink : outside)++;
    }
  EXPECT_GT(ink, 20);
  EXPECT_EQ(outside, 0);
  EXPECT_FALSE(SaveFormImage(form, dir / "no-such-folder" / "x.png"));
}

}  // namespace
}  // namespace nubra
