// The host's windows by keyboard: Tab and Shift+Tab pass through every enabled control
// and around, with no table holding them; the main window's buttons have access keys;
// the dialogs answer Enter (main and keypad) and Esc; the product selection sorts by a
// clicked heading; the date picker takes a double-clicked day and heads its month
// "2027年12月"; every dialog the listing window opens belongs to the listing window.

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSet>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <thread>

#include "host/DateDialog.h"
#include "host/DescriptionDialog.h"
#include "host/DialogHook.h"
#include "host/HostRegistry.h"
#include "host/ListingUser.h"
#include "host/MainWindow.h"
#include "host/ProductSelectDialog.h"
#include "host/tests/HostFixture_test.h"
#include "platform/forms/Form.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/SendKeys.h"

namespace nubra::host::testing {
namespace {

// The keys every dialog answers: Enter and keypad Enter accept, Esc cancels.
struct DialogKey {
  const char* name;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  int result;
};
const DialogKey kDialogKeys[] = {
    {"Enter", Qt::Key_Return, Qt::NoModifier, QDialog::Accepted},
    {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, QDialog::Accepted},
    {"Esc", Qt::Key_Escape, Qt::NoModifier, QDialog::Rejected}};

void Activate(QWidget& w) {
  w.show();
  w.activateWindow();
  QApplication::setActiveWindow(&w);
  QApplication::processEvents();
}

// The widgets Tab should stop at: shown, enabled, taking the focus by Tab.
QSet<QWidget*> TabStops(QWidget& window) {
  QSet<QWidget*> out;
  for (QWidget* w : window.findChildren<QWidget*>())
    if (w->isVisibleTo(&window) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
        !w->focusProxy())
      out.insert(w);
  return out;
}

QString Names(const QSet<QWidget*>& widgets) {
  QStringList names;
  for (QWidget* w : widgets)
    names << (w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName());
  names.sort();
  return names.join(QStringLiteral(", "));
}

// Presses Tab (or Shift+Tab) until the focus is back where it started; every stop is
// recorded. A trap shows as a stop that is never left or a cycle that misses controls.
void ExpectTabGoesAround(QWidget& window, bool backward) {
  SCOPED_TRACE(backward ? "Shift+Tab" : "Tab");
  QWidget* start = QApplication::focusWidget();
  ASSERT_NE(start, nullptr);
  const QSet<QWidget*> stops = TabStops(window);
  QSet<QWidget*> seen;
  bool around = false;
  for (int i = 0; i < 3 * stops.size() + 3 && !around; ++i) {
    SendKeys(backward ? u"+{TAB}" : u"{TAB}", true);
    QWidget* now = QApplication::focusWidget();
    if (now == start) around = true;
    seen.insert(now);
  }
  EXPECT_TRUE(around) << "the focus never came back";
  EXPECT_EQ(Names(stops - seen).toStdString(), "") << "never reached";
}

void PressKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(target, &release);
}

class KeyboardTest : public MainWindowTest {
 protected:
  std::unique_ptr<MainWindow> Window() { return MainWindowOn(OpenSqlite()); }
};

TEST_F(KeyboardTest, TabGoesAroundTheMainWindowAndAltDigitsRunTheSteps) {
  ScriptedMsgBox boxes;
  auto w = Window();
  Activate(*w);
  w->KindTable()->setFocus(Qt::TabFocusReason);
  ExpectTabGoesAround(*w, false);
  w->KindTable()->setFocus(Qt::TabFocusReason);
  ExpectTabGoesAround(*w, true);
  SendKeys(u"%1", true);
  // An access key clicks its button the way the pointer does, after a short press.
  for (int i = 0; i < 100 && !w->LogText().contains(QStringLiteral("部署檢查")); ++i) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(w->LogText().contains(QStringLiteral("部署檢查完成"))) << w->LogText().toStdString();
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(KeyboardTest, TheProductSelectionPassesTabSortsByHeadingAndAnswersEnterAndEsc) {
  HostData data = OpenSqlite();
  {
    ProductSelectDialog d(*data.connection);
    Activate(d);
    d.Table()->setFocus(Qt::TabFocusReason);
    ExpectTabGoesAround(d, false);
    ExpectTabGoesAround(d, true);
    // A click on the price heading sorts by price; a second click the other way.
    QHeaderView* head = d.Table()->horizontalHeader();
    auto clickHeading = [&](int section) {
      const QPointF at(head->sectionViewportPosition(section) + 5, head->height() / 2.0);
      for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(t, at, head->viewport()->mapToGlobal(at), Qt::LeftButton,
                      t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(head->viewport(), &e);
      }
    };
    auto prices = [&] {
      std::vector<double> out;
      for (int r = 0; r < d.Table()->rowCount(); ++r)
        out.push_back(d.Table()->item(r, 2)->data(Qt::DisplayRole).toDouble());
      return out;
    };
    clickHeading(2);
    std::vector<double> up = prices();
    ASSERT_GT(up.size(), 2u);
    EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
    EXPECT_LT(up.front(), up.back());
    clickHeading(2);
    std::vector<double> down = prices();
    EXPECT_TRUE(std::is_sorted(down.rbegin(), down.rend()));
  }
  for (const DialogKey& c : kDialogKeys) {
    SCOPED_TRACE(c.name);
    ProductSelectDialog d(*data.connection);
    DialogHook saved = SetDialogHook([&](QDialog& dialog) {
      d.Table()->setFocus();
      d.SelectNumbers({QStringLiteral("A001")});
      PressKey(QApplication::focusWidget() ? QApplication::focusWidget() : &dialog, c.key,
               c.modifiers);
    });
    EXPECT_EQ(RunDialog(d), c.result);
    SetDialogHook(saved);
  }
}

TEST_F(KeyboardTest, TheDatePickerHeadsItsMonthAndTakesADoubleClickedDayOrEnter) {
  struct Case {
    const char* name;
    std::function<void(QCalendarWidget&, QTableView&)> act;
    int result;
    QString value;
  };
  auto doubleClickCurrent = [](QCalendarWidget&, QTableView& view) {
    const QPointF at = view.visualRect(view.currentIndex()).center();
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                           QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
      QMouseEvent e(t, at, view.viewport()->mapToGlobal(at), Qt::LeftButton,
                    t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                    Qt::NoModifier);
      QApplication::sendEvent(view.viewport(), &e);
    }
  };
  const Case cases[] = {
      {"a double-clicked day",
       [&](QCalendarWidget& cal, QTableView& view) {
         PressKey(&view, Qt::Key_Right);
         doubleClickCurrent(cal, view);
       },
       QDialog::Accepted, QStringLiteral("20271216")},
      {"Enter",
       [](QCalendarWidget&, QTableView& view) {
         PressKey(&view, Qt::Key_Down);
         PressKey(&view, Qt::Key_Return);
       },
       QDialog::Accepted, QStringLiteral("20271222")},
      {"keypad Enter",
       [](QCalendarWidget&, QTableView& view) {
         PressKey(&view, Qt::Key_Enter, Qt::KeypadModifier);
       },
       QDialog::Accepted, QStringLiteral("20271215")},
      {"Esc", [](QCalendarWidget&, QTableView& view) { PressKey(&view, Qt::Key_Escape); },
       QDialog::Rejected, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DateDialog d({QStringLiteral("20271215")});
    QString heading;
    DialogHook saved = SetDialogHook([&](QDialog& dialog) {
      heading = dialog.findChild<QLabel*>(QStringLiteral("heading0"))->text();
      QCalendarWidget* cal = d.Calendars().at(0);
      auto* view = cal->findChild<QTableView*>();
      ASSERT_NE(view, nullptr);
      view->setFocus();
      c.act(*cal, *view);
    });
    EXPECT_EQ(RunDialog(d), c.result);
    SetDialogHook(saved);
    EXPECT_EQ(heading, QStringLiteral("2027年12月"));
    if (c.result == QDialog::Accepted) {
      EXPECT_EQ(d.Values().at(0), c.value);
    }
  }
}

// The date picker (one date, a period) and the description picker pass Tab around; the
// description picker answers Enter (main and keypad) and Esc from its list.
TEST_F(KeyboardTest, TheDateAndDescriptionPickersPassTabAroundAndAnswerEnterAndEsc) {
  HostData data = OpenSqlite();
  {
    SCOPED_TRACE("one date");
    DateDialog d({QStringLiteral("20271215")});
    Activate(d);
    d.Calendars().at(0)->setFocus(Qt::TabFocusReason);
    ExpectTabGoesAround(d, false);
    ExpectTabGoesAround(d, true);
  }
  {
    SCOPED_TRACE("a period");
    DateDialog d({QStringLiteral("20271201"), QStringLiteral("20271231")});
    Activate(d);
    d.Calendars().at(0)->setFocus(Qt::TabFocusReason);
    ExpectTabGoesAround(d, false);
    ExpectTabGoesAround(d, true);
  }
  {
    SCOPED_TRACE("descriptions");
    DescriptionDialog d(*data.connection, QStringLiteral("A001"), QString(), QString());
    Activate(d);
    d.findChild<QTableWidget*>()->setFocus(Qt::TabFocusReason);
    ExpectTabGoesAround(d, false);
    ExpectTabGoesAround(d, true);
  }
  for (const DialogKey& c : kDialogKeys) {
    SCOPED_TRACE(c.name);
    DescriptionDialog d(*data.connection, QStringLiteral("A001"), QString(), QStringLiteral("x"));
    DialogHook saved = SetDialogHook([&](QDialog&) {
      auto* list = d.findChild<QTableWidget*>();
      list->setFocus();
      PressKey(list, c.key, c.modifiers);
    });
    EXPECT_EQ(RunDialog(d), c.result);
    SetDialogHook(saved);
  }
}

// The product selection, the date picker and the description picker opened from the
// listing window are its transient children, and so is the message box of a typed
// unknown product number, which shows once for one Enter.
TEST_F(KeyboardTest, DialogsOfTheListingWindowBelongToItAndOneFaultGivesOneMessage) {
  auto w = Window();
  Activate(*w);
  struct Seen {
    QString name;
    QWidget* parent;
    QWindow* transient;
  };
  std::vector<Seen> seen;
  QWidget* listing = nullptr;
  QWindow* listingHandle = nullptr;
  // Every dialog as it is shown, whoever answers it.
  struct ShowWatcher : QObject {
    std::vector<Seen>* out;
    bool eventFilter(QObject* o, QEvent* e) override {
      auto* d = qobject_cast<QDialog*>(o);
      if (e->type() == QEvent::Show && d && !qobject_cast<QMessageBox*>(d))
        out->push_back({d->objectName(), d->parentWidget(),
                        d->windowHandle() ? d->windowHandle()->transientParent() : nullptr});
      return false;
    }
  } shows;
  shows.out = &seen;
  qApp->installEventFilter(&shows);
  DialogHook saved = SetDialogHook([](QDialog& d) { d.reject(); });
  std::vector<QString> boxes;
  std::vector<Seen> boxOwners;
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    boxes.push_back(box->text());
    boxOwners.push_back({box->text(), box->parentWidget(),
                         box->windowHandle() ? box->windowHandle()->transientParent() : nullptr});
    PressKey(box, Qt::Key_Return);
  });
  watch.start();
  ModalDriver driver;
  driver.Expect([&](Form& form) {
    listing = form.Window();
    listingHandle = listing->windowHandle();
    ListingUser u(form);
    QStringList chosen;
    u.ChooseProducts(u.NewRowLine(), QString(), 1, chosen);
    form.Controls()(u"datEnd").SetFocus();
    SendKeys(u"{F4}", true);
    u.TypeProduct(u.NewRowLine(), QStringLiteral("ZZ999"));
    u.Cancel();
  });
  EXPECT_TRUE(w->OpenListing()) << w->LogText().toStdString();
  watch.stop();
  SetDialogHook(saved);
  qApp->removeEventFilter(&shows);
  ASSERT_NE(listing, nullptr);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].name, QStringLiteral("ProductSelectDialog"));
  EXPECT_EQ(seen[1].name, QStringLiteral("DateDialog"));
  for (const Seen& s : seen) {
    SCOPED_TRACE(s.name.toStdString());
    EXPECT_EQ(s.parent, listing);
    EXPECT_EQ(s.transient, listingHandle);
  }
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), QStringLiteral("產品編號不正確")), 1)
      << "one Enter, one message";
  for (const Seen& s : boxOwners) {
    EXPECT_EQ(s.parent, listing);
    EXPECT_EQ(s.transient, listingHandle);
  }
}

}  // namespace
}  // namespace nubra::host::testing
