// Record sets against their peers, on the same data in the same run:
//   store round trip  Save + Open of a listing  vs SQLite (one transaction of
//                     inserts, then every row read into memory) and vs plain
//                     file I/O of the same number of bytes (write, fsync, read)
//   memory            bytes held by an open listing vs its values as UTF-16
//   paging            bookmark jump + 40 x GetRows(1) at a large vs a small size
//   pending rows      pending filter, RecordCount, no filter  vs a plain loop
//                     counting the same row states
//   find              Find "產品編號='…'"  vs std::find over the same values
// Sizes: 100,000 listing rows and 1,000,000 paging rows; NUBRA_BENCH_SMALL=1
// makes them tiny.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/BenchRatios.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/detail/LargeBuffer.h"
#include "platform/core/Text.h"

namespace {

namespace fs = std::filesystem;
using namespace ADODB;
using nubra::Ref;
using nubra::Variant;

// Times an ADO-style record set against SQLite, raw file calls and standard-library loops, then
// prints each pair's ratio next to a goal. Rows() makes one deterministic listing that feeds the
// record sets, the SQLite inserts, the string search and the byte count behind the memory figure.
// Shared() keeps a filled listing alive across the store and find benchmarks, PendingSet() keeps a
// second one with unsaved changes, and files go into a folder named after the process. main runs
// the benchmarks first, because the memory report afterwards empties the shared record set, and
// deletes the folder last.
bool Small() { return std::getenv("NUBRA_BENCH_SMALL") != nullptr; }
int ListingRows() { return Small() ? 500 : 100000; }
int PagingSmall() { return Small() ? 100 : 1000; }
int PagingLarge() { return Small() ? 10000 : 1000000; }

struct Row {
  bool listed;
  double changed;
  std::u16string id, name;
  double end, price, special;
  std::u16string description, large, small;
  double promo, promoStart, promoEnd, quantity;
  std::u16string user;
};

// Built on first use and kept for the whole process, so callers may hold references and pointers
// into it. The fixed seed gives each run the same descriptions, and the other columns follow from
// i alone, which keeps results comparable between runs.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = [] {
    std::mt19937 rng(7);
    std::vector<Row> out;
    out.reserve(ListingRows());
    for (int i = 0; i < ListingRows(); ++i) {
      Row r;
      char id[16];
      std::snprintf(id, sizeof id, "P%06d", i);
      r.listed = i % 3 != 0;
      r.changed = 45000 + i % 700 + 0.25;
      r.id = nubra::FromUtf8(id);
      r.name = u"商品名稱規格" + r.id;
      r.end = 46000 + i % 30;
      r.price = 100 + i % 997;
      r.special = r.price * 0.9;
      size_t len = 200 + rng() % 201;
      r.description.resize(len);
      // The highest code is 0x4E00 + 0x4FFF = 0x9DFF, below the surrogates at 0xD800, so each unit
      // is a complete character and converts to UTF-8 and back without loss.
      for (auto& c : r.description) c = static_cast<char16_t>(0x4E00 + rng() % 0x5000);
      r.large = u"/home/shop/pictures/" + r.id + u"_large.jpg";
      r.small = u"/home/shop/pictures/" + r.id + u"_small.jpg";
      r.promo = r.price * 0.8;
      r.promoStart = 45500;
      r.promoEnd = 45530;
      r.quantity = i % 50;
      r.user = u"王小明";
      out.push_back(std::move(r));
    }
    return out;
  }();
  return rows;
}

// Bytes of the values as UTF-16: characters x 2, and the natural size of numbers.
size_t ValueBytes() {
  size_t n = 0;
  // With the seven-character ids a row costs 66 bytes for the numbers and the flag, 14 for the id,
  // 26 for the name, 148 for the two paths and 6 for the user: 260, plus 400 to 800 for the
  // description.
  for (const auto& r : Rows())
    n += 2 /*Boolean*/ + 8 * 8 /*dates and doubles*/ +
         2 * (r.id.size() + r.name.size() + r.description.size() + r.large.size() + r.small.size() +
              r.user.size());
  return n;
}

// The fields are appended before Open, which gets neither source nor connection, so the set starts
// out in memory only. FilledListing() addresses these fields by position, so the order here must
// match its value array; PendingSet() also relies on position 5 being the price.
Ref<Recordset> Listing() {
  auto rs = nubra::MakeRef<Recordset>();
  auto f = rs->Fields();
  f->Append(u"上架", adBoolean);
  f->Append(u"異動日期", adDate);
  f->Append(u"產品編號", adVarChar, 20);
  f->Append(u"品名規格", adVarChar, 40);
  f->Append(u"下架日期", adDate);
  f->Append(u"售價", adDouble);
  f->Append(u"特價", adDouble);
  f->Append(u"產品描述", adVarChar, 4000);
  f->Append(u"大圖示", adVarChar, 128, adFldIsNullable);
  f->Append(u"小圖示", adVarChar, 128, adFldIsNullable);
  f->Append(u"促銷價格", adDouble);
  f->Append(u"促銷起始", adDate, 0, adFldIsNullable);
  f->Append(u"促銷終止", adDate, 0, adFldIsNullable);
  f->Append(u"上架數量", adDouble);
  f->Append(u"異動人員", adVarChar, 10);
  rs->Open(Variant::Missing(), Variant::Missing(), adOpenStatic, adLockBatchOptimistic);
  return rs;
}

Ref<Recordset> FilledListing() {
  auto rs = Listing();
  std::vector<Variant> idx;
  for (int i = 0; i < 15; ++i) idx.emplace_back(int16_t(i));
  Variant fields(nubra::SafeArray(std::move(idx)));
  for (const auto& r : Rows()) {
    Variant values(nubra::SafeArray(std::vector<Variant>{
        Variant(r.listed), Variant::Date(r.changed), Variant(r.id), Variant(r.name),
        Variant::Date(r.end), Variant(r.price), Variant(r.special), Variant(r.description),
        Variant(r.large), Variant(r.small), Variant(r.promo), Variant::Date(r.promoStart),
        Variant::Date(r.promoEnd), Variant(r.quantity), Variant(r.user)}));
    rs->AddNew(fields, values);
  }
  // Accepts the added rows as the baseline. Without it they would all still count as new, and
  // PendingSet() could not keep its pending share near 1%.
  rs->UpdateBatch(adAffectAllChapters);
  return rs;
}

fs::path Folder() {
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / ("bench_recordset-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Returns the reference itself, not a copy, so that ReportMemory() can let go of the set. The
// initializer runs once: after that Reset a further call yields the empty reference, not a new
// listing.
Ref<Recordset>& Shared() {
  static Ref<Recordset> rs = FilledListing();
  return rs;
}

// ---- store round trip ----

void BM_StoreSaveOpen(benchmark::State& state) {
  auto path = nubra::FromUtf8((Folder() / "ProdList.dat").string());
  auto& rs = Shared();
  for (auto _ : state) {
    rs->Save(Variant(path));
    auto back = nubra::MakeRef<Recordset>();
    back->Open(Variant(path), Variant::Missing(), adOpenStatic, adLockBatchOptimistic, adCmdFile);
    benchmark::DoNotOptimize(back->RecordCount());
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(Folder() / "ProdList.dat"));
}

struct SqlRow {
  bool listed;
  double changed;
  std::u16string id, name;
  double end, price, special;
  std::u16string description, large, small;
  double promo, promoStart, promoEnd, quantity;
  std::u16string user;
};

// The text call comes first because it makes SQLite convert the value to UTF-16, and the byte
// count then refers to that form, without its terminator. SQLite's pointer lasts only until the
// next step, so the characters are copied; a NULL column gives an empty string.
std::u16string Text16(sqlite3_stmt* s, int col) {
  auto* p = static_cast<const char16_t*>(sqlite3_column_text16(s, col));
  int n = sqlite3_column_bytes16(s, col) / 2;
  return p ? std::u16string(p, static_cast<size_t>(n)) : std::u16string();
}

void BM_SqliteInsertSelect(benchmark::State& state) {
  auto path = (Folder() / "listing.db").string();
  for (auto _ : state) {
    // Each pass starts from no file. With the old one left in place, CREATE TABLE would fail and a
    // second pass would read 200,000 rows instead of 100,000.
    fs::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE listing(listed INTEGER, changed REAL, id TEXT, name TEXT, "
                 "enddate REAL, price REAL, special REAL, description TEXT, large TEXT, small "
                 "TEXT, promo REAL, promostart REAL, promoend REAL, quantity REAL, user TEXT)",
                 nullptr, nullptr, nullptr);
    // Outside a transaction SQLite commits every insert by itself, which would measure 100,000
    // commits rather than the storing of one listing.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO listing VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &ins,
                       nullptr);
    auto text = [&](int i, const std::u16string& s) {
      // The length is in bytes, so a seven-character id passes 14. SQLITE_STATIC makes SQLite read
      // the string in place, which holds because Rows() outlives the statement.
      sqlite3_bind_text16(ins, i, s.data(), static_cast<int>(s.size() * 2), SQLITE_STATIC);
    };
    for (const auto& r : Rows()) {
      sqlite3_bind_int(ins, 1, r.listed);
      sqlite3_bind_double(ins, 2, r.changed);
      text(3, r.id);
      text(4, r.name);
      sqlite3_bind_double(ins, 5, r.end);
      sqlite3_bind_double(ins, 6, r.price);
      sqlite3_bind_double(ins, 7, r.special);
      text(8, r.description);
      text(9, r.large);
      text(10, r.small);
      sqlite3_bind_double(ins, 11, r.promo);
      sqlite3_bind_double(ins, 12, r.promoStart);
      sqlite3_bind_double(ins, 13, r.promoEnd);
      sqlite3_bind_double(ins, 14, r.quantity);
      text(15, r.user);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    std::vector<SqlRow> rows;
    sqlite3_stmt* sel = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM listing", -1, &sel, nullptr);
    while (sqlite3_step(sel) == SQLITE_ROW) {
      SqlRow r;
      r.listed = sqlite3_column_int(sel, 0) != 0;
      r.changed = sqlite3_column_double(sel, 1);
      r.id = Text16(sel, 2);
      r.name = Text16(sel, 3);
      r.end = sqlite3_column_double(sel, 4);
      r.price = sqlite3_column_double(sel, 5);
      r.special = sqlite3_column_double(sel, 6);
      r.description = Text16(sel, 7);
      r.large = Text16(sel, 8);
      r.small = Text16(sel, 9);
      r.promo = sqlite3_column_double(sel, 10);
      r.promoStart = sqlite3_column_double(sel, 11);
      r.promoEnd = sqlite3_column_double(sel, 12);
      r.quantity = sqlite3_column_double(sel, 13);
      r.user = Text16(sel, 14);
      rows.push_back(std::move(r));
    }
    sqlite3_finalize(sel);
    sqlite3_close(db);
    benchmark::DoNotOptimize(rows.size());
  }
}

void BM_PlainWriteRead(benchmark::State& state) {
  // As many bytes as the record-set file holds.
  auto& rs = Shared();
  auto storePath = Folder() / "ProdList.dat";
  // When a filter leaves out the store benchmark its file is absent, so it is written here, before
  // timing, just to learn its size.
  if (!fs::exists(storePath)) rs->Save(Variant(nubra::FromUtf8(storePath.string())));
  size_t bytes = fs::file_size(storePath);
  std::vector<char> out(bytes, 'x');
  auto path = (Folder() / "plain.bin").string();
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from `done`; zero or an error
    // ends it. The read loop below works the same way, where zero means the end of the file.
    while (done < out.size()) {
      ssize_t n = ::write(fd, out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    std::vector<char> in(bytes);
    fd = ::open(path.c_str(), O_RDONLY);
    done = 0;
    while (done < in.size()) {
      ssize_t n = ::read(fd, in.data() + done, in.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(in.data());
  }
}

// ---- paging ----

Ref<Recordset> PagingSet(int rows) {
  auto rs = nubra::MakeRef<Recordset>();
  rs->AppendField(u"產品編號", adVarChar, 20);
  rs->AppendField(u"品名規格", adVarChar, 40);
  rs->AppendField(u"售價", adDouble);
  rs->Open(Variant::Missing(), Variant::Missing(), adOpenStatic, adLockBatchOptimistic);
  Variant fields = nubra::MakeArray({Variant(0), Variant(1), Variant(2)});
  for (int i = 0; i < rows; ++i) {
    std::u16string id = u"P" + nubra::FromUtf8(std::to_string(i));
    rs->AddNew(fields, nubra::MakeArray({Variant(id), Variant(u"品名" + id), Variant(double(i))}));
  }
  rs->UpdateBatch();
  return rs;
}

void BM_Paging(benchmark::State& state) {
  const int rows = state.range(0) ? PagingLarge() : PagingSmall();
  auto rs = PagingSet(rows);
  std::mt19937 rng(3);
  std::vector<Variant> marks;
  // Jump targets run from 1 to rows - 40, so 40 single-row reads stay inside the set: with 100
  // rows the last target is 60 and the page ends at row 99. The set must hold more than 40 rows,
  // or the remainder would divide by zero or wrap.
  for (int i = 0; i < 1024; ++i) marks.emplace_back(double(1 + rng() % (rows - 40)));
  size_t k = 0;
  for (auto _ : state) {
    rs->SetBookmark(marks[k++ & 1023]);
    for (int r = 0; r < 40; ++r) benchmark::DoNotOptimize(rs->GetRows(1));
  }
}

// ---- pending rows ----

Ref<Recordset>& PendingSet() {
  static Ref<Recordset> rs = [] {
    auto r = FilledListing();
    // 1% pending: modified, deleted and new rows.
    int n = ListingRows(), pending = std::max(3, n / 100);
    for (int i = 0; i < pending / 3; ++i) {
      r->SetAbsolutePosition(1 + (i * 97) % (n - pending));
      // Field 5 is the price, which starts at 100 or more, so 1.0 is a real change. No UpdateBatch
      // follows, which leaves the row pending.
      r->SetFieldValue(5, Variant(1.0));
      r->Update();
    }
    for (int i = 0; i < pending / 3; ++i) {
      r->SetAbsolutePosition(1 + (i * 89 + 13) % (n - pending));
      r->Delete();
    }
    for (int i = 0; i < pending - 2 * (pending / 3); ++i) {
      r->AddNew(Variant(u"產品編號"), Variant(u"NEW"));
    }
    r->Update();
    return r;
  }();
  return rs;
}

void BM_PendingFilterCount(benchmark::State& state) {
  auto& rs = PendingSet();
  for (auto _ : state) {
    rs->SetFilter(Variant(int32_t{adFilterPendingRecords}));
    benchmark::DoNotOptimize(rs->RecordCount());
    rs->SetFilter(Variant(int32_t{adFilterNone}));
  }
}

void BM_PendingPlainLoop(benchmark::State& state) {
  // The same row states in a plain array.
  auto& rs = PendingSet();
  std::vector<int32_t> states;
  rs->SetFilter(Variant(int32_t{adFilterNone}));
  for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) states.push_back(rs->Status());
  // Deleted rows do not turn up in the unfiltered walk above, so a second walk over the pending
  // rows adds them. The array then holds one state for each row, and the plain loop counts the
  // same pending rows as the filter does.
  rs->SetFilter(Variant(int32_t{adFilterPendingRecords}));
  for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext())
    if (rs->Status() & adRecDeleted) states.push_back(rs->Status());
  rs->SetFilter(Variant(int32_t{adFilterNone}));
  for (auto _ : state) {
    int count = 0;
    for (int32_t s : states) count += (s & (adRecNew | adRecModified | adRecDeleted)) != 0;
    benchmark::DoNotOptimize(count);
  }
}

// ---- find ----

void BM_Find(benchmark::State& state) {
  auto& rs = Shared();
  // The last id, such as P099999 among 100,000 rows, makes both searches pass over the whole list:
  // the longest successful search.
  std::u16string criteria = u"產品編號='" + Rows().back().id + u"'";
  for (auto _ : state) {
    // Find starts at the current row. Without the move, the second pass would begin on the match
    // and measure almost nothing.
    rs->MoveFirst();
    rs->Find(criteria);
    benchmark::DoNotOptimize(rs->IsEOF());
  }
}

void BM_StdFind(benchmark::State& state) {
  std::vector<std::u16string> ids;
  for (const auto& r : Rows()) ids.push_back(r.id);
  const std::u16string wanted = Rows().back().id;
  for (auto _ : state) {
    auto it = std::find(ids.begin(), ids.end(), wanted);
    benchmark::DoNotOptimize(it);
  }
}

BENCHMARK(BM_StoreSaveOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_SqliteInsertSelect)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(2);
BENCHMARK(BM_PlainWriteRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
// The argument name becomes part of the run names, BM_Paging/large:0 and BM_Paging/large:1, and
// main looks them up by those strings.
BENCHMARK(BM_Paging)->Arg(0)->Arg(1)->ArgNames({"large"})->Repetitions(3);
BENCHMARK(BM_PendingFilterCount)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_PendingPlainLoop)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_Find)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_StdFind)->Unit(benchmark::kMicrosecond)->Repetitions(3);

// Heap bytes held by an open listing read from its file, against its values as UTF-16.
void ReportMemory() {
  auto path = nubra::FromUtf8((Folder() / "memory.dat").string());
  Shared()->Save(Variant(path));
  Shared().Reset();  // the shared copy no longer counts
  malloc_trim(0);
  auto heap = [] {
    struct mallinfo2 m = mallinfo2();
    // Small blocks and mapped ones, and the large text arenas, which are
    // mapped outside the allocator.
    return m.uordblks + m.hblkhd + ADODB::detail::LargeBufferBytes();
  };
  // The listing's rows already exist by now, since the Save above needed them, so the difference
  // between the two readings comes from opening the file and not from building test data.
  size_t before = heap();
  auto rs = nubra::MakeRef<Recordset>();
  rs->Open(Variant(path), Variant::Missing(), adOpenStatic, adLockBatchOptimistic, adCmdFile);
  size_t after = heap();
  size_t values = ValueBytes();
  std::cout << "memory: open listing of " << rs->RecordCount() << " rows holds " << (after - before)
            << " heap bytes for " << values << " bytes of values as UTF-16" << std::endl;
  // Only prints the verdict: a missed goal here, as in the ratios, does not change the exit code.
  nubra::bench::PrintGoal("memory: open listing's heap / its values as UTF-16",
                          double(after - before) / double(values), 1.5);
}

}  // namespace

int main(int argc, char** argv) {
  // The paging benchmark takes its sizes from the argument: 0 small, 1 large.
  benchmark::Initialize(&argc, argv);
  nubra::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.PrintRatio("BM_StoreSaveOpen", "BM_SqliteInsertSelect",
                      "BM_StoreSaveOpen / BM_SqliteInsertSelect", 0.25);
  reporter.PrintRatio("BM_StoreSaveOpen", "BM_PlainWriteRead", "BM_StoreSaveOpen / BM_PlainWriteRead",
                      1.1);
  reporter.PrintRatio("BM_Paging/large:1", "BM_Paging/large:0", "BM_Paging large:1 / large:0", 1.5);
  reporter.PrintRatio("BM_PendingFilterCount", "BM_PendingPlainLoop",
                      "BM_PendingFilterCount / BM_PendingPlainLoop", 5);
  reporter.PrintRatio("BM_Find", "BM_StdFind", "BM_Find / BM_StdFind", 3);
  ReportMemory();
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return reporter.Finish();
}
