// A seeded random walk over a binder on a query record set on SQLite
// (optimistic locking, immediate update): random keys, clicks, double-clicks,
// scrolls, typing, tip picks, Esc and deletes, with a host that vetoes some
// actions and re-enters the binder from its handlers. After every step:
//   - nothing escaped from the grid or the binder (errors only through ErrorOccur),
//   - no message box (a single user meets no conflict),
//   - outside edit mode and off the new row, the record set's current record is
//     the grid's current row,
//   - every row whose write the binder reported done (GridAction 6) is in the
//     database exactly once with the values the walk gave it, and every row
//     whose delete it reported (GridAction 7) is gone.
// NUBRA_WALK_SEED and NUBRA_WALK_SEQUENCES choose the walk (defaults: seed 1,
// 150 sequences); a failure names the seed, the sequence and its steps, and
// NUBRA_WALK_DEBUG=1 adds the grid's state after each step and the deletes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "gridbinder/EventsFixture_test.h"
#include "platform/ado/Connection.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/SendKeys.h"
#include "platform/testing/SampleDatabase.h"

namespace nubra {
namespace {

using nubra::testing::Backend;

int64_t EnvNumber(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoll(v, nullptr, 10) : fallback;
}

// A row's values as the database and the grid are compared: Null and the
// empty text alike; numbers as whole numbers; Booleans as T/F. A cell left
// Empty on a new row ("~") is stored as Null by Update (only changed cells are
// written) and as the field's empty value (0, False) by the grid's add.
struct RowValues {
  std::string name, qty, ok;
};

bool Same(const std::string& written, const std::string& stored, const char* empty) {
  return written == stored || (written == "~" && (stored.empty() || stored == empty));
}
bool operator==(const RowValues& stored, const RowValues& written) {
  return Same(written.name, stored.name, "") && Same(written.qty, stored.qty, "0") &&
         Same(written.ok, stored.ok, "F");
}

std::string Canon(const Variant& v, char kind) {
  const Variant& d = v.Deref();
  if (d.IsNull()) return "";
  if (d.IsEmpty()) return "~";
  if (kind == 's') return ToUtf8(CStr(d));
  if (kind == 'b') return CBool(d) ? "T" : "F";
  return std::to_string(CLng(d));
}

// The walk's host: vetoes at random (and always a row without a code, and
// typing into the code column unless the walk is adding a row), follows the
// grid with the record set at every move, and re-enters the binder.
class WalkHost : public clsGridEvents {
 public:
  WalkHost(clsGrid& binder, DBGrid& grid, std::mt19937& rng) : b_(binder), g_(grid), rng_(rng) {}

  bool typingCode = false;
  std::map<std::string, RowValues> written;  // code -> the values last reported written
  std::set<std::string> deleted;
  std::vector<std::string> errors;           // ErrorOccur codes seen
  int64_t writes = 0, deletes = 0, vetoes = 0;

  void GridAction(int32_t ACTION, const Variant& Indentify, int16_t& Cancel) override {
    switch (ACTION) {
      // While the walk types a new row's code nothing of it is refused, so
      // that codes stay unique.
      case gridaction::kBeforeColEdit:
        if (g_.Col() == 0 ? !typingCode : Chance(5)) Veto(Cancel);
        break;
      case gridaction::kBeforeUpdate: {
        std::string code = Canon(g_.GetColumns()[0].Value(), 's');
        if (code.empty() || code == "~" || Chance(10)) {
          Veto(Cancel);
          pending_.reset();
        } else {
          pending_ = {code, Current()};
        }
        break;
      }
      case gridaction::kAfterUpdate:
        if (pending_) {
          written[pending_->first] = pending_->second;
          ++writes;
          pending_.reset();
        }
        if (Chance(5)) b_.ReBind();
        break;
      case gridaction::kBeforeDelete:
        if (Chance(20)) {
          Veto(Cancel);
        } else {
          deleting_ = CodeAt(Indentify);
          if (std::getenv("NUBRA_WALK_DEBUG")) {
            SelBookmarks& sel = g_.GetSelBookmarks();
            std::cerr << "delete " << deleting_ << " of " << bindertesting::Text(Indentify) << ":";
            for (int32_t i = 0; i < sel.Count(); ++i)
              std::cerr << " " << bindertesting::Text(sel.Item(i)) << "=" << CodeAt(sel.Item(i));
            std::cerr << "\n";
          }
        }
        break;
      case gridaction::kAfterDelete:
        written.erase(deleting_);
        deleted.insert(deleting_);
        ++deletes;
        break;
      case gridaction::kBeforeInsert:
      case gridaction::kBeforeColUpdate:
        if (!typingCode && Chance(5)) Veto(Cancel);
        break;
      case gridaction::kCellAction:
        if (Chance(10)) Veto(Cancel);
        if (Chance(10)) b_.Update();  // a host that writes from its handler
        break;
      case gridaction::kRowColChange:
        b_.RecordsetToGrid();
        break;
      default:
        break;
    }
  }
  void ErrorOccur(int32_t ACTION, int16_t iErrNO, std::u16string&) override {
    errors.push_back(std::to_string(ACTION) + "," + std::to_string(iErrNO));
    if (ACTION == gridaction::kWriteData || ACTION == gridaction::kBeforeUpdate) pending_.reset();
  }
  void SetColumnState(std::u16string ColumnName, Variant& HeadLine, Variant& Datas) override {
    if (ColumnName != u"name") return;
    HeadLine = bindertesting::Texts({u"甲", u"乙", u"丙"});
    Datas = bindertesting::Texts({u"t1", u"t2", u"t3"});
  }

 private:
  bool Chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }
  void Veto(int16_t& cancel) {
    cancel = 1;
    ++vetoes;
  }
  // The code of the record with this bookmark; the record set is put back.
  std::string CodeAt(const Variant& bookmark) {
    Ref<ADODB::Recordset> rs = b_.Recordset();
    if (bookmark.IsNull() || bookmark.IsEmpty()) return "";
    Variant here = rs->IsEOF() || rs->IsBOF() ? Variant() : rs->Bookmark();
    rs->SetBookmark(bookmark);
    std::string code = Canon(rs->FieldValue(0), 's');
    if (here.IsEmpty()) {
      rs->MoveLast();
      rs->MoveNext();
    } else {
      rs->SetBookmark(here);
    }
    return code;
  }
  RowValues Current() {
    Columns& c = g_.GetColumns();
    return {Canon(c[1].Value(), 's'), Canon(c[2].Value(), 'n'), Canon(c[3].Value(), 'b')};
  }

  clsGrid& b_;
  DBGrid& g_;
  std::mt19937& rng_;
  std::optional<std::pair<std::string, RowValues>> pending_;
  std::string deleting_;
};

class RandomWalk : public bindertesting::OnBackend {};

TEST_P(RandomWalk, TheBinderKeepsGridRecordSetAndDatabaseInStep) {
  const auto seed = static_cast<uint32_t>(EnvNumber("NUBRA_WALK_SEED", 1));
  const int64_t sequences = EnvNumber("NUBRA_WALK_SEQUENCES", 150);
  conn_->Execute(u"CREATE TABLE w (code VARCHAR(10) NOT NULL PRIMARY KEY, name VARCHAR(10), "
                 u"qty SMALLINT, ok BOOLEAN)");
  for (int i = 1; i <= 30; ++i) {
    std::u16string n = FromUtf8(std::to_string(i));
    conn_->Execute(u"INSERT INTO w VALUES ('c" + n + u"', 'n" + n + u"', " + n + u", " +
                   (i % 2 ? u"1" : u"0") + u")");
  }
  auto mine = MakeRef<ADODB::Connection>();
  mine->Open(db_.connectionString);

  std::mt19937 rng(seed);
  ScriptedMsgBox boxes;
  bindertesting::GridForm form;
  clsGrid binder;
  WalkHost host(binder, form.dbg, rng);
  form.dbg.SetAllowAddNew(true);
  form.dbg.SetAllowDelete(true);
  form.dbg.SetRowHeight(300);
  binder.SetOwner(&host);
  binder.SetGrid(&form.dbg);
  binder.OpenRecordset(u"SELECT code, name, qty, ok FROM w ORDER BY code", Variant(mine),
                       ADODB::adOpenStatic, ADODB::adLockOptimistic, ADODB::adCmdText, 1, false);
  ASSERT_TRUE(binder.Bound());
  binder.SetShowMessage(Variant(u"name"), 2);
  for (int i = 1; i <= 30; ++i) {
    std::string n = std::to_string(i);
    host.written["c" + n] = {"n" + n, n, i % 2 ? "T" : "F"};
  }
  form.dbg.SetFocus();
  DoEvents();
  gridtesting::GridDriver drive(form.dbg);
  Ref<ADODB::Recordset> rs = binder.Recordset();

  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int nextCode = 1;
  const char16_t* const kTyped[] = {u"7", u"42", u"-3", u"x", u"ab", u"中文", u"1.5", u" ",
                                    u"yyyyyyyyyyyy", u"0"};
  const int16_t kKeys[] = {vbkey::kDown, vbkey::kUp,     vbkey::kLeft,   vbkey::kRight,
                           vbkey::kTab,  vbkey::kReturn, vbkey::kPageUp, vbkey::kPageDown,
                           vbkey::kHome, vbkey::kEnd,    vbkey::kF2,     vbkey::kF4,
                           vbkey::kSpace, vbkey::kEscape, vbkey::kBack,  vbkey::kDelete};

  // The database's rows: code -> values.
  auto database = [&] {
    std::map<std::string, std::vector<RowValues>> out;
    auto r = conn_->Execute(u"SELECT code, name, qty, ok FROM w");
    for (; !r->IsEOF(); r->MoveNext())
      out[Canon(r->FieldValue(0), 's')].push_back(
          {Canon(r->FieldValue(1), 's'), Canon(r->FieldValue(2), 'n'), Canon(r->FieldValue(3), 'b')});
    return out;
  };
  auto lineCount = [&] { return std::max(1, form.dbg.VisibleRows()); };
  auto colCount = [&] { return static_cast<int>(form.dbg.GetColumns().Count()); };

  int64_t steps = 0;
  for (int64_t seq = 0; seq < sequences; ++seq) {
    std::ostringstream trace;
    trace << "seed " << seed << ", sequence " << seq << ":";
    int n = pick(1, 12);
    for (int step = 0; step < n; ++step) {
      int action = pick(0, 13);
      trace << " " << action;
      try {
        switch (action) {
          case 0:
          case 1:
            drive.Click(pick(0, lineCount() - 1), static_cast<int16_t>(pick(0, colCount() - 1)));
            break;
          case 2:
            drive.DoubleClick(pick(0, lineCount() - 1), static_cast<int16_t>(pick(0, colCount() - 1)));
            break;
          case 3:
          case 4:
            drive.Type(kTyped[pick(0, 9)]);
            break;
          case 5:
          case 6:
          case 7:
            drive.Key(kKeys[pick(0, 15)], pick(0, 5) == 0 ? vbkey::kShiftMask : 0);
            break;
          case 8:
            drive.Wheel(pick(-3, 3));
            break;
          case 9: {  // delete a row through its record selector
            drive.ClickRecordSelector(pick(0, lineCount() - 1));
            drive.Delete();
            break;
          }
          case 10: {  // start a new row with a fresh code
            for (int guard = 0; form.dbg.AddNewMode() == 0 && guard < 80; ++guard) drive.Down();
            if (form.dbg.AddNewMode() != 0) {
              form.dbg.SetCol(0);
              host.typingCode = true;
              // Codes end in "z" and leave the cell at once: text typed into
              // the cell later cannot make one code another's.
              drive.Type(u"k" + FromUtf8(std::to_string(nextCode++)) + u"z");
              host.typingCode = false;
              drive.Tab();
            }
            break;
          }
          case 11:  // the binder's Update from code
            binder.Update();
            break;
          case 12:  // into the tip and pick a line
            drive.Key(vbkey::kDown, vbkey::kShiftMask);
            SendKeys(u"+{DOWN}+{ENTER}", true);
            DoEvents();
            if (binder.TipWindow() && form.ActiveControl() == binder.TipWindow()) form.dbg.SetFocus();
            break;
          case 13:
            drive.FocusOut();
            drive.FocusIn();
            break;
        }
      } catch (const ComError& e) {
        host.typingCode = false;
        FAIL() << trace.str() << ": error " << e.Number() << " " << ToUtf8(e.Description());
      }
      ++steps;
      if (std::getenv("NUBRA_WALK_DEBUG")) {
        trace << "[row " << form.dbg.Row() << " bm " << bindertesting::Text(form.dbg.Bookmark())
              << " new " << form.dbg.AddNewMode() << " edit " << form.dbg.EditActive() << " rs "
              << (rs->IsEOF() || rs->IsBOF() ? std::string("eof") : bindertesting::Text(rs->Bookmark()))
              << " top " << bindertesting::Text(form.dbg.FirstRow()) << "]";
      }
      ASSERT_TRUE(boxes.Shown().empty()) << trace.str() << ": " << ToUtf8(boxes.Shown()[0].prompt);
      if (!form.dbg.EditActive() && form.dbg.AddNewMode() == 0 && !form.dbg.Bookmark().IsNull()) {
        ASSERT_FALSE(rs->IsEOF() || rs->IsBOF()) << trace.str();
        ASSERT_EQ(CDbl(rs->Bookmark()), CDbl(form.dbg.Bookmark())) << trace.str();
      }
      auto db = database();
      for (const auto& [code, values] : host.written) {
        auto it = db.find(code);
        ASSERT_TRUE(it != db.end()) << trace.str() << ": " << code << " missing";
        ASSERT_EQ(it->second.size(), 1u) << trace.str() << ": " << code;
        ASSERT_EQ(it->second[0], values)
            << trace.str() << ": " << code << " holds " << it->second[0].name << "|"
            << it->second[0].qty << "|" << it->second[0].ok << ", written " << values.name << "|"
            << values.qty << "|" << values.ok;
      }
      for (const auto& code : host.deleted)
        ASSERT_EQ(db.count(code), 0u) << trace.str() << ": " << code << " deleted";
    }
  }
  std::cout << "random walk: seed " << seed << ", " << sequences << " sequences, " << steps
            << " steps, " << host.writes << " writes, " << host.deletes << " deletes, "
            << host.vetoes << " vetoes, " << host.errors.size() << " ErrorOccur\n";
  EXPECT_GT(host.writes, 0);
  EXPECT_GT(host.deletes, 0);
}

INSTANTIATE_TEST_SUITE_P(SQLite, RandomWalk, ::testing::Values(Backend::SQLite),
                         bindertesting::BackendTestName);

}  // namespace
}  // namespace nubra
