// Data-access speed against the libraries underneath, on the same data in the
// same run:
//   SQLLookup of one product by key in comProduct    vs  sqlite3 prepare + step + finalize
//   opening a read-only record set over comProduct   vs  QSqlQuery iterating every value (SQLite)
//   the same on PostgreSQL                           vs  QSqlQuery on the QPSQL driver
//                                                        and PQexec reading every value
// Goals (ratio ours / peer): at most 2, 1, 1 and 1.5. NUBRA_BENCH_SMALL=1 runs on
// 1,000 products instead of 100,000. A peer that cannot run fails the program.

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/support/BenchRatios.h"
#include "common/ECUse_sql.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/providers/Provider.h"
#include "platform/core/Text.h"
#include "platform/testing/PgServer.h"
#include "platform/testing/SampleDatabase.h"

namespace {

using nubra::MakeRef;
using nubra::Ref;
using nubra::U8;
using nubra::Variant;

// Compares the project's data access with direct use of sqlite3, Qt SQL and libpq, on tables
// filled by the same sample generator. Products sets the table size for the whole program:
// 100,000, or 1,000 when the variable is set to something that does not begin with '0'. Sqlite()
// and Pg() each build their database on first use and keep it for later benchmarks, so ours and
// the peer read the same stored rows. Two helpers, OpenAll and StreamAll, run the same work on
// either database. The benchmarks only record times; main pairs them by name and prints the ratios
// afterwards.
int64_t Products() {
  const char* small = std::getenv("NUBRA_BENCH_SMALL");
  return (small && *small && *small != '0') ? 1000 : 100000;
}

// The loops that read values run over five columns to match this list; a change here has to be
// carried into them.
const char kSelectAll[] = "SELECT 產品編號, 品名規格, 建議售價, 類別編號, 現有數量 FROM comProduct";
// Ends at the equals sign because the benchmarks append the quoted key for each lookup.
const char kLookup[] =
    "Select 產品編號,品名規格,建議售價,類別編號,現有數量 From comProduct Where 產品編號=";

struct SqliteData {
  // Declared first and so destroyed last: the connection is released before the folder that holds
  // its file.
  nubra::testing::TempDir dir;
  std::string file;
  Ref<ADODB::Connection> conn;
  SqliteData() {
    file = (dir / "bench.db").string();
    conn = MakeRef<ADODB::Connection>();
    conn->Open(u"Provider=SQLite;Data Source=" + nubra::FromUtf8(file));
    nubra::testing::CreateSampleTables(*conn, Products());
  }
};

SqliteData& Sqlite() {
  // Built on the first call, which the benchmarks make before their timed loops, so filling the
  // table is not measured.
  static SqliteData data;
  return data;
}

struct PgData {
  std::string database;
  std::u16string cs;
  Ref<ADODB::Connection> conn;
  // Turns true only after the sample tables exist. While it is false conn may be empty, so the
  // PostgreSQL benchmarks test it before they touch anything else.
  bool ok = false;
  PgData() {
    auto& pg = nubra::testing::PgServer::Shared();
    if (!pg.Available()) return;
    database = pg.CreateDatabase();
    cs = pg.ConnectionString(database);
    conn = MakeRef<ADODB::Connection>();
    conn->Open(cs);
    nubra::testing::CreateSampleTables(*conn, Products());
    ok = true;
  }
};

PgData& Pg() {
  static PgData data;
  return data;
}

// Keys to look up: generated products spread over the table.
std::vector<std::u16string> Keys() {
  // The fixed seed gives both lookup benchmarks the same keys in the same order. Both ends of the
  // range are included, and a key may come up more than once.
  std::mt19937 gen(7);
  std::uniform_int_distribution<int64_t> pick(1, Products());
  std::vector<std::u16string> keys;
  for (int i = 0; i < 1024; ++i) keys.push_back(nubra::testing::GeneratedProductNumber(pick(gen)));
  return keys;
}

void BM_SQLLookup(benchmark::State& state) {
  auto& d = Sqlite();
  auto keys = Keys();
  Variant conn(d.conn);
  size_t i = 0;
  for (auto _ : state) {
    // The mask works because there are 1024 keys, a power of two: the 1025th lookup has i = 1024
    // and returns to key 0. The statement text is built inside the loop here and in the peer, so
    // both pay for it.
    std::u16string sql = U8(kLookup) + nubra::SQLString(keys[i++ & 1023]);
    Variant v = nubra::SQLLookup(conn, sql, Variant(), true);
    benchmark::DoNotOptimize(v);
  }
}

void BM_Sqlite3Lookup(benchmark::State& state) {
  auto& d = Sqlite();
  auto keys = Keys();
  sqlite3* db = nullptr;
  // The peer opens its own handle on the same file, so nothing of the ADODB connection takes part
  // in its time.
  sqlite3_open_v2(d.file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  size_t i = 0;
  for (auto _ : state) {
    std::u16string sql = U8(kLookup) + nubra::SQLString(keys[i++ & 1023]);
    sqlite3_stmt* stmt = nullptr;
    // The length is in bytes, and a UTF-16 unit takes two, hence size() * 2.
    sqlite3_prepare16_v2(db, sql.data(), static_cast<int>(sql.size() * 2), &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < 5; ++c) {
        // Asking for text makes SQLite convert numeric columns as well. The pointer belongs to the
        // statement, so it has to be used before the finalize below.
        const void* t = sqlite3_column_text16(stmt, c);
        benchmark::DoNotOptimize(t);
      }
    }
    // Preparing and finalizing on every round matches SQLLookup, which is handed new statement
    // text each time. It also leaves no open statement, with which sqlite3_close would refuse to
    // close.
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
}

// The same open for SQLite and PostgreSQL: a new record set each round, with a client-side static
// cursor and a read-only lock. Creating and closing it are part of the measured time.
void OpenAll(benchmark::State& state, const Ref<ADODB::Connection>& conn) {
  Variant c(conn);
  for (auto _ : state) {
    auto rs = MakeRef<ADODB::Recordset>();
    rs->SetCursorLocation(ADODB::adUseClient);
    rs->Open(Variant(U8(kSelectAll)), c, ADODB::adOpenStatic, ADODB::adLockReadOnly,
             ADODB::adCmdText);
    benchmark::DoNotOptimize(rs->RecordCount());
    rs->Close();
  }
  // Items are counted as Products() + 7 per round, 1,007 on a small run. The other benchmarks that
  // read the whole table use the same sum, so their items-per-second figures can be compared.
  state.SetItemsProcessed(state.iterations() * (Products() + 7));
}

void BM_OpenRecordsetSqlite(benchmark::State& state) { OpenAll(state, Sqlite().conn); }

// Reads every value of the result as a Qt user would: a forward-only QSqlQuery.
void QtReadAll(benchmark::State& state, QSqlDatabase& db) {
  for (auto _ : state) {
    QSqlQuery q(db);
    // Must come before exec to take effect; it lets the driver avoid caching rows for backward
    // moves.
    q.setForwardOnly(true);
    if (!q.exec(QString::fromUtf8(kSelectAll))) {
      state.SkipWithError("QSqlQuery cannot run the query");
      return;
    }
    int64_t rows = 0;
    while (q.next()) {
      for (int c = 0; c < 5; ++c) {
        QVariant v = q.value(c);
        benchmark::DoNotOptimize(v);
      }
      ++rows;
    }
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * (Products() + 7));
}

// Opens a Qt database connection named `name` with `setUp`, runs the reads and
// removes the connection again.
template <class SetUp>
void WithQtDatabase(benchmark::State& state, const char* driver, SetUp setUp) {
  // One name serves both drivers and repeated calls, which works because the connection is removed
  // at the end of every call.
  const QString name = QStringLiteral("bench");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QString::fromUtf8(driver), name);
    setUp(db);
    // isValid is false when the driver plugin could not be loaded; open fails when the database
    // cannot be reached. Either way the run is marked as an error with Qt's message.
    if (!db.isValid() || !db.open()) {
      std::string why = std::string(driver) + " cannot connect: " +
                        db.lastError().text().toStdString();
      state.SkipWithError(why.c_str());
    } else {
      QtReadAll(state, db);
      db.close();
    }
  }
  // Stands outside the block so that db and the queries on it are already destroyed; Qt warns and
  // leaves queries unusable if a connection is removed while in use.
  QSqlDatabase::removeDatabase(name);
}

void BM_QSqlQuery(benchmark::State& state) {
  // setUp runs before open, so the call to Sqlite() here has created and filled the file by the
  // time Qt opens it.
  WithQtDatabase(state, "QSQLITE", [](QSqlDatabase& db) {
    db.setDatabaseName(QString::fromStdString(Sqlite().file));
  });
}

void BM_OpenRecordsetPostgres(benchmark::State& state) {
  if (!Pg().ok) {
    state.SkipWithError("no PostgreSQL server binaries");
    return;
  }
  OpenAll(state, Pg().conn);
}

void BM_QSqlQueryPostgres(benchmark::State& state) {
  if (!Pg().ok) {
    state.SkipWithError("no PostgreSQL server binaries");
    return;
  }
  WithQtDatabase(state, "QPSQL", [](QSqlDatabase& db) {
    auto& pg = nubra::testing::PgServer::Shared();
    // libpq takes a host that is an absolute path as the folder of a Unix-domain socket, so client
    // and server talk without TCP.
    db.setHostName(QString::fromStdString(pg.SocketDir()));
    db.setPort(pg.Port());
    db.setDatabaseName(QString::fromStdString(Pg().database));
    db.setUserName(QStringLiteral("nubra"));
    db.setPassword(QString::fromStdString(pg.Password()));
  });
}

void BM_PQexec(benchmark::State& state) {
  if (!Pg().ok) {
    state.SkipWithError("no PostgreSQL server binaries");
    return;
  }
  auto& pg = nubra::testing::PgServer::Shared();
  std::string port = std::to_string(pg.Port());
  // Keywords and values are matched by position and both arrays end with a null pointer, so an
  // entry added to one needs its partner in the other. UTF8 fits the bytes of kSelectAll, which
  // holds Chinese column names.
  const char* keys[] = {"host", "port", "dbname", "user", "password", "client_encoding", nullptr};
  const char* values[] = {pg.SocketDir().c_str(),
                          port.c_str(),
                          Pg().database.c_str(),
                          "nubra",
                          pg.Password().c_str(),
                          "UTF8",
                          nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 0);
  if (PQstatus(conn) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish. PQfinish is needed
    // even after a failed connect, since libpq still allocated the object.
    std::string why = std::string("PQconnectdbParams failed: ") + PQerrorMessage(conn);
    PQfinish(conn);
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) {
    // PQexec returns once the complete result is in memory; the loops below just walk over it.
    PGresult* res = PQexec(conn, kSelectAll);
    int rows = PQntuples(res), cols = PQnfields(res);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        // Each value as the text libpq holds, with its length (what a reader needs).
        std::string_view v;
        // PQgetvalue gives an empty string for null as well, so null is tested separately and
        // leaves v without data. The view points into res and is valid until PQclear.
        if (!PQgetisnull(res, r, c))
          v = std::string_view(PQgetvalue(res, r, c), static_cast<size_t>(PQgetlength(res, r, c)));
        benchmark::DoNotOptimize(v);
      }
    PQclear(res);
  }
  PQfinish(conn);
  state.SetItemsProcessed(state.iterations() * (Products() + 7));
}

// The provider's part alone (rows read into variants, no record set): shows
// how the time of a record-set open divides between provider and record set.
void StreamAll(benchmark::State& state, const Ref<ADODB::Connection>& conn) {
  for (auto _ : state) {
    auto stream = conn->Session().Run(U8(kSelectAll), {}, true);
    std::vector<Variant> chunk;
    int64_t rows = 0;
    for (;;) {
      // Emptying the vector keeps its capacity, so later chunks reuse the memory. With 5,000 rows
      // and full chunks the fetches would return 2048, 2048, 904 and then 0, which ends the loop.
      chunk.clear();
      size_t got = stream->Fetch(2048, chunk);
      if (got == 0) break;
      rows += static_cast<int64_t>(got);
    }
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * (Products() + 7));
}

void BM_ProviderOnlySqlite(benchmark::State& state) { StreamAll(state, Sqlite().conn); }

void BM_ProviderOnlyPostgres(benchmark::State& state) {
  if (!Pg().ok) {
    state.SkipWithError("no PostgreSQL server binaries");
    return;
  }
  StreamAll(state, Pg().conn);
}

// The macro registers each function under its own name, and main looks the times up by those
// strings; renaming a function means changing both places. Unit affects the display alone.
BENCHMARK(BM_SQLLookup);
BENCHMARK(BM_Sqlite3Lookup);
BENCHMARK(BM_OpenRecordsetSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QSqlQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenRecordsetPostgres)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QSqlQueryPostgres)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PQexec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProviderOnlySqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProviderOnlyPostgres)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt needs an application object before it loads SQL driver plugins.
  QCoreApplication app(argc, argv);
  // Full runs repeat each benchmark and compare the best repetitions.
  std::vector<char*> args(argv, argv + argc);
  // A writable static array, because the argument list holds char* and the pointer must stay valid
  // while the library uses it.
  static char repetitions[] = "--benchmark_repetitions=5";
  bool small = Products() < 100000;
  bool given = false;
  // A repetition count given on the command line wins over the default of five. Small runs get no
  // default and stay quick.
  for (char* a : args) given |= std::string(a).starts_with("--benchmark_repetitions");
  if (!small && !given) args.push_back(repetitions);
  // Taken before the closing null is added, as argc does not count it: a program started without
  // arguments gets a count of 2 on a full run, with three entries in the vector.
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  nubra::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (ours / peer) over %lld products:\n", static_cast<long long>(Products()));
  reporter.PrintRatio("BM_SQLLookup", "BM_Sqlite3Lookup", "SQLLookup by key vs sqlite3 prepare+step",
                      2.0);
  reporter.PrintRatio("BM_OpenRecordsetSqlite", "BM_QSqlQuery",
                      "read-only record set vs QSqlQuery (SQLite)", 1.0);
  reporter.PrintRatio("BM_OpenRecordsetPostgres", "BM_QSqlQueryPostgres",
                      "read-only record set vs QSqlQuery (PostgreSQL)", 1.0);
  reporter.PrintRatio("BM_OpenRecordsetPostgres", "BM_PQexec",
                      "read-only record set vs PQexec (PostgreSQL)", 1.5);
  // These two compare a part of our work with the peer's whole read, so they help to explain the
  // ratios above.
  std::printf("Provider part alone (no record set), for reference:\n");
  reporter.PrintRatio("BM_ProviderOnlySqlite", "BM_QSqlQuery",
                      "  SQLite rows into variants vs QSqlQuery", 1.0);
  reporter.PrintRatio("BM_ProviderOnlyPostgres", "BM_PQexec",
                      "  PostgreSQL rows into variants vs PQexec", 1.5);
  benchmark::Shutdown();
  // The exit status comes from the reporter, after all ratios have been handed to it.
  return reporter.Finish();
}
