// The host's six callbacks as the listing window calls them: by name, late-bound, on
// the real dialogs, played by a dialog hook.

#include "host/MainFormObject.h"

#include <QCalendarWidget>
#include <QDate>
#include <QPixmap>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTableWidget>

#include "host/DateDialog.h"
#include "host/DescriptionDialog.h"
#include "host/DialogHook.h"
#include "host/ProductSelectDialog.h"
#include "host/SampleData.h"
#include "host/tests/HostFixture_test.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/automation/CallByName.h"
#include "platform/core/Conversions.h"
#include "platform/core/Text.h"
#include "platform/forms/Form.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/TzDate.h"

namespace nubra::host::testing {
namespace {

// Installs a hook for one test and removes it after.
// With NUBRA_DRAW_DIR set, the dialog is drawn there as <name>.png, for a person to look at.
void DrawIfAsked(QWidget& w, const char* name) {
  if (const char* dir = getenv("NUBRA_DRAW_DIR"))
    w.grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + QLatin1String(name) +
                  QStringLiteral(".png"));
}

struct ScopedHook {
  explicit ScopedHook(DialogHook h) { SetDialogHook(std::move(h)); }
  ~ScopedHook() { SetDialogHook({}); }
};

class MainFormTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    data_ = OpenSqlite();
    form_ = Variant(ObjectRef(MakeRef<MainFormObject>(data_.connection, nullptr)));
  }
  Variant SelView(const std::u16string& table = u"ComProduct") {
    Variant index;
    return CallMethod(form_, u"GetSelView", table, Variant::ByRef(index), u"", int16_t{1});
  }
  static std::vector<std::u16string> Ids(const Variant& rs) {
    std::vector<std::u16string> out;
    auto set = RefCast<ADODB::Recordset>(rs.AsObject());
    for (; !set->IsEOF(); set->MoveNext()) out.push_back(CStr(set->Fields()->Item(u"idvalue")->Value()));
    return out;
  }

  HostSettingsFile settings_;
  HostData data_;
  Variant form_;
};

TEST_F(MainFormTest, FormatsComeFromTheHostsSettings) {
  settings_.Write(
      "[Display]\nPriceFormat=\"#,##0.0\"\nQuantityFormat=0\nDateCalendar=1\nDateButton=0\n"
      "DateFormat=yyy.mm.dd\n");
  EXPECT_EQ(CStr(CallMethod(form_, u"GetNumberFormat", int16_t{2})), u"#,##0.0");
  EXPECT_EQ(CStr(CallMethod(form_, u"GetNumberFormat", int16_t{1})), u"0");
  Variant a{int16_t{9}}, b{int16_t{9}}, f{std::u16string()};
  CallMethod(form_, u"GetDateFormat", Variant::ByRef(a), Variant::ByRef(b), Variant::ByRef(f));
  EXPECT_EQ(CInt(a), 1);
  EXPECT_EQ(CInt(b), 0);
  EXPECT_EQ(CStr(f), u"yyy.mm.dd");

  // The environment overrides the file; with neither, the installed defaults answer.
  setenv("NUBRA_DISPLAY_PRICEFORMAT", "0.000", 1);
  EXPECT_EQ(CStr(CallMethod(form_, u"GetNumberFormat", int16_t{2})), u"0.000");
  unsetenv("NUBRA_DISPLAY_PRICEFORMAT");
  settings_.Write("");
  EXPECT_EQ(CStr(CallMethod(form_, u"GetNumberFormat", int16_t{2})), u"#,##0.00");
  EXPECT_EQ(CStr(CallMethod(form_, u"GetNumberFormat", int16_t{1})), u"#,##0");
}

TEST_F(MainFormTest, BadFormatRequestsAndSettingsAreErrors) {
  EXPECT_EQ(nubra::testing::ErrorOf([&] { CallMethod(form_, u"GetNumberFormat", int16_t{3}); }), 5);
  settings_.Write("[Display]\nDateCalendar=2\n");
  Variant a, b, f;
  try {
    CallMethod(form_, u"GetDateFormat", Variant::ByRef(a), Variant::ByRef(b), Variant::ByRef(f));
    ADD_FAILURE() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), 5);
    EXPECT_NE(ToUtf8(e.Description()).find("Display/DateCalendar"), std::string::npos);
  }
}

TEST_F(MainFormTest, SelectionFindsProductsByChineseNameAndByNumber) {
  const struct {
    const char* search;
    std::vector<std::u16string> shown;
  } cases[] = {
      {"保溫杯", {u"B001", u"B002", u"B003", u"B004", u"B005"}},
      {"烏龍茶葉 250", {u"C002"}},
      {"d00", {u"D001", u"D002", u"D003", u"D004", u"D005", u"D006", u"D007", u"D008", u"D009"}},
      {"E060", {u"E060"}},
      {"沒有這種東西", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::u16string> shown;
    ScopedHook hook([&](QDialog& d) {
      auto& sel = dynamic_cast<ProductSelectDialog&>(d);
      sel.SearchBox()->setText(QString::fromUtf8(c.search));
      for (const QString& n : sel.ShownNumbers()) shown.push_back(n.toStdU16String());
      d.reject();
    });
    Variant rs = SelView();
    EXPECT_EQ(shown, c.shown) << c.search;
    EXPECT_TRUE(rs.IsNothing()) << "cancel answers Nothing: " << c.search;
  }
}

// Chinese is typed through an input method: the text being composed filters nothing,
// the committed text does.
TEST_F(MainFormTest, SelectionSearchTakesTextFromAnInputMethod) {
  size_t all = 0, composing = 0;
  QStringList committed;
  ScopedHook hook([&](QDialog& d) {
    auto& sel = dynamic_cast<ProductSelectDialog&>(d);
    all = static_cast<size_t>(sel.ShownNumbers().size());
    sel.SearchBox()->setFocus();
    QInputMethodEvent preedit(QString::fromUtf8("ㄅㄠˇ"), {});
    QApplication::sendEvent(sel.SearchBox(), &preedit);
    composing = static_cast<size_t>(sel.ShownNumbers().size());
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("保溫"));
    QApplication::sendEvent(sel.SearchBox(), &commit);
    committed = sel.ShownNumbers();
    d.reject();
  });
  SelView();
  EXPECT_EQ(all, SampleProducts().size());
  EXPECT_EQ(composing, all);
  EXPECT_EQ(committed, QStringList({"B001", "B002", "B003", "B004", "B005"}));
}

TEST_F(MainFormTest, SelectionAnswersTheChosenProductsAsIdvalueRows) {
  ScopedHook hook([&](QDialog& d) {
    auto& sel = dynamic_cast<ProductSelectDialog&>(d);
    sel.SearchBox()->setText(QStringLiteral("筆"));
    ASSERT_TRUE(sel.SelectNumbers({QStringLiteral("A001"), QStringLiteral("A002"),
                                   QStringLiteral("A006")}));
    // A search that hides a chosen row drops it from the choice.
    sel.SearchBox()->setText(QStringLiteral("原子筆"));
    EXPECT_EQ(sel.ChosenNumbers(), QStringList({QStringLiteral("A001"), QStringLiteral("A002")}));
    sel.SearchBox()->setText(QString());
    ASSERT_TRUE(sel.SelectNumbers({QStringLiteral("A001"), QStringLiteral("A002"),
                                   QStringLiteral("B010")}));
    d.accept();
  });
  Variant rs = SelView(u"comproduct");
  EXPECT_EQ(Ids(rs), (std::vector<std::u16string>{u"A001", u"A002", u"B010"}));
}

TEST_F(MainFormTest, SelectionWithNothingChosenOrAnotherTableAnswersNothingOrAnError) {
  {
    ScopedHook hook([](QDialog& d) { d.accept(); });
    EXPECT_TRUE(SelView().IsNothing());
  }
  EXPECT_EQ(nubra::testing::ErrorOf([&] { SelView(u"comCustomer"); }), 5);
}

TEST_F(MainFormTest, DescriptionPickerAnswersTheChosenTextOrTheCurrentOne) {
  const SampleProduct& p = SampleProducts().at(1);
  const struct {
    const char* code;  // nullptr: cancel
    std::u16string answer;
  } cases[] = {{"C", SampleDescription(p, u'C')}, {"E", SampleDescription(p, u'E')},
               {nullptr, u"舊的描述"}};
  for (const auto& c : cases) {
    int rows = 0;
    ScopedHook hook([&](QDialog& d) {
      auto& pick = dynamic_cast<DescriptionDialog&>(d);
      rows = pick.Table()->rowCount();
      EXPECT_EQ(pick.Description(), QStringLiteral("舊的描述"));
      if (!c.code) return d.reject();
      EXPECT_TRUE(pick.ChooseCode(QString::fromUtf8(c.code)));
      DrawIfAsked(d, "host-description-picker");
      d.accept();
    });
    Variant no{p.number}, name{p.nameSpec}, current{U8("舊的描述")};
    Variant answer = CallMethod(form_, u"GetProdDescription", Variant::ByRef(no),
                                Variant::ByRef(name), Variant::ByRef(current));
    EXPECT_EQ(CStr(answer), c.answer) << (c.code ? c.code : "cancel");
    EXPECT_EQ(rows, 5);
  }
}

TEST_F(MainFormTest, DescriptionPickerReadsAProductNumberWithAQuoteSafely) {
  ScopedHook hook([&](QDialog& d) {
    EXPECT_EQ(dynamic_cast<DescriptionDialog&>(d).Table()->rowCount(), 0);
    d.accept();
  });
  Variant no{u"x' OR '1'='1"}, name{u""}, current{u"B"};
  EXPECT_EQ(CStr(CallMethod(form_, u"GetProdDescription", Variant::ByRef(no),
                            Variant::ByRef(name), Variant::ByRef(current))),
            u"B");
}

class DateForm : public Form {
 public:
  DateForm() : Form(u"frmDates") {}
  TzDate datStart{*this, u"datStart"};
  TzDate datEnd{*this, u"datEnd"};
};

TEST_F(MainFormTest, DatePickerSetsOneDateOrAPeriod) {
  DateForm f;
  f.datStart.SetValue(u"20260301");
  {
    ScopedHook hook([](QDialog& d) {
      auto& dates = dynamic_cast<DateDialog&>(d);
      EXPECT_EQ(dates.Calendars().at(0)->selectedDate(), QDate(2026, 3, 1));
      dates.Calendars().at(0)->setSelectedDate(QDate(2026, 12, 24));
      d.accept();
    });
    CallMethod(form_, u"TziSelectDate", Variant(ObjectRef(&f.datStart)));
  }
  EXPECT_EQ(f.datStart.Value(), u"20261224");

  // A period whose end lies before its start is not taken; cancel keeps both.
  {
    ScopedHook hook([](QDialog& d) {
      auto& dates = dynamic_cast<DateDialog&>(d);
      ASSERT_EQ(dates.Calendars().size(), 2u);
      dates.Calendars()[0]->setSelectedDate(QDate(2027, 1, 10));
      dates.Calendars()[1]->setSelectedDate(QDate(2027, 1, 5));
      d.accept();
      EXPECT_TRUE(d.isVisible());
      EXPECT_EQ(dates.Problem(), QStringLiteral("終止日期不可早於起始日期"));
      d.reject();
    });
    CallMethod(form_, u"TziSelectDate", Variant(ObjectRef(&f.datStart)),
               Variant(ObjectRef(&f.datEnd)));
  }
  EXPECT_EQ(f.datStart.Value(), u"20261224");
  EXPECT_EQ(f.datEnd.Value(), u"");
  {
    ScopedHook hook([](QDialog& d) {
      auto& dates = dynamic_cast<DateDialog&>(d);
      dates.Calendars()[0]->setSelectedDate(QDate(2027, 1, 5));
      dates.Calendars()[1]->setSelectedDate(QDate(2027, 1, 31));
      DrawIfAsked(d, "host-period-picker");
      d.accept();
    });
    CallMethod(form_, u"TziSelectDate", Variant(ObjectRef(&f.datStart)),
               Variant(ObjectRef(&f.datEnd)));
  }
  EXPECT_EQ(f.datStart.Value(), u"20270105");
  EXPECT_EQ(f.datEnd.Value(), u"20270131");
}

TEST_F(MainFormTest, ShowErrMsgIsAModalMessageBox) {
  ScriptedMsgBox boxes;
  Variant text{U8("產品編號不正確")}, kind{uint8_t{2}}, title{std::u16string()}, flag{false};
  CallMethod(form_, u"ShowErrMsg", Variant::ByRef(text), Variant::ByRef(kind),
             Variant::ByRef(title), Variant::ByRef(flag));
  title = U8("上架");
  CallMethod(form_, u"ShowErrMsg", Variant::ByRef(text), Variant::ByRef(kind),
             Variant::ByRef(title), Variant::ByRef(flag));
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(boxes.Shown()[0].prompt, U8("產品編號不正確"));
  EXPECT_EQ(boxes.Shown()[0].title, MainFormObject::Title());
  EXPECT_EQ(boxes.Shown()[0].buttons, vbExclamation);
  EXPECT_EQ(boxes.Shown()[1].title, U8("上架"));
}

}  // namespace
}  // namespace nubra::host::testing
