// The EC store's upload cost, on the same data in the same run:
//   EcStore::StoreUpload on SQLite (rows in one transaction, pictures staged, fsynced and
//   renamed into place)           vs  plain INSERTs of the same rows and picture bytes
//                                     through sqlite3 in one transaction (WAL)
//   the same on PostgreSQL (pictures in the database)
//                                 vs  plain INSERTs through libpq in one transaction
// Goal (ratio ours / peer): at most 1.5 on each engine.
// Then the load: kProcesses processes uploading at once to one store (SQLite folder;
// PostgreSQL database), each upload of the same products: uploads per second and the
// 99th percentile latency, and a check that every upload was stored exactly once.
// NUBRA_BENCH_SMALL=1 runs a short load. A side that cannot run fails the program.

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchRatios.h"
#include "ecserver/store/EcStore.h"
#include "ecserver/store/UploadFixture_test.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/testing/PgServer.h"
#include "platform/testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using nubra::ec::EcStore;
using nubra::ec::StoreAddress;
using nubra::ec::UploadRow;

constexpr int kRows = 10;
constexpr int kPriceField = 5;

bool Small() {
  const char* small = std::getenv("NUBRA_BENCH_SMALL");
  return small && *small && *small != '0';
}

// One upload of kRows products, each with a 30 KB large and a 3 KB small picture.
std::vector<UploadRow> MakeRows() {
  std::vector<nubra::ec::testing::Row> rows;
  for (int r = 0; r < kRows; ++r) {
    const std::string id = "P" + std::to_string(r);
    rows.push_back(
        {.product = id,
         .name = "商品 " + id,
         .large = nubra::ec::testing::Picture{id + ".jpg", std::string(30 * 1024, 'L')},
         .small = nubra::ec::testing::Picture{id + "s.jpg", std::string(3 * 1024, 's')}});
  }
  auto rs = nubra::ec::testing::MakeUpload(rows);
  return nubra::ec::ReadUploadRows(*rs);
}

// Makes every row of the upload new: another price and other picture bytes.
void Vary(std::vector<UploadRow>& rows, int64_t n) {
  for (UploadRow& row : rows) {
    row.values[kPriceField] = 100.0 + static_cast<double>(n % 1000);
    for (auto& bytes : row.pictures) (*bytes)[0] = static_cast<uint8_t>(n);
  }
}

nubra::testing::PgServer& Pg() { return nubra::testing::PgServer::Shared(); }

StoreAddress PgAddress() {
  StoreAddress a;
  a.connection = "host=" + Pg().SocketDir() + " port=" + std::to_string(Pg().Port()) +
                 " dbname=" + Pg().CreateDatabase() + " user=nubra";
  a.password = Pg().Password();
  return a;
}

void UploadLoop(benchmark::State& state, const StoreAddress& address) {
  try {
    EcStore store(address);
    std::vector<UploadRow> rows = MakeRows();
    int64_t n = 0;
    for (auto _ : state) {
      Vary(rows, ++n);
      store.StoreUpload(127, rows);
    }
  } catch (const nubra::ComError& e) {
    state.SkipWithError(nubra::ToUtf8(e.Description()).c_str());
  }
}

void BM_StoreUploadSqlite(benchmark::State& state) {
  nubra::testing::TempDir dir;
  StoreAddress address;
  address.folder = dir.Path();
  UploadLoop(state, address);
}
BENCHMARK(BM_StoreUploadSqlite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StoreUploadPostgres(benchmark::State& state) {
  if (!Pg().Available()) return state.SkipWithError(Pg().Reason().c_str());
  UploadLoop(state, PgAddress());
}
BENCHMARK(BM_StoreUploadPostgres)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plain table of the peers: the listing's fields and both pictures' bytes.
std::string PlainTable(const char* blob) {
  std::string sql = "CREATE TABLE plain(seq INTEGER";
  for (int i = 0; i < nubra::ec::kListingFieldCount; ++i) {
    sql +=
        std::string(", c") + std::to_string(i) + (i == kPriceField ? " DOUBLE PRECISION" : " TEXT");
  }
  return sql + ", large " + blob + ", small " + blob + ")";
}

std::string PlainInsert(char mark) {
  std::string sql = "INSERT INTO plain VALUES(";
  for (int i = 1; i <= nubra::ec::kListingFieldCount + 3; ++i) {
    sql += (i > 1 ? ", " : "") + std::string(1, mark) + std::to_string(i);
  }
  return sql + ")";
}

std::string TextOf(const nubra::ec::StoreValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return std::to_string(*d);
  return {};
}

void BM_PlainInsertsSqlite(benchmark::State& state) {
  nubra::testing::TempDir dir;
  sqlite3* db = nullptr;
  sqlite3_open((dir / "plain.sqlite").c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, PlainTable("BLOB").c_str(), nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  const std::string sql = PlainInsert('?');
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
  }
  std::vector<UploadRow> rows = MakeRows();
  int64_t n = 0;
  for (auto _ : state) {
    if (!insert) break;
    Vary(rows, ++n);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (size_t r = 0; r < rows.size(); ++r) {
      sqlite3_bind_int64(insert, 1, n * 100 + static_cast<int64_t>(r));
      for (int i = 0; i < nubra::ec::kListingFieldCount; ++i) {
        const std::string text = TextOf(rows[r].values[i]);
        sqlite3_bind_text(insert, i + 2, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
      }
      for (int p = 0; p < 2; ++p) {
        const auto& bytes = *rows[r].pictures[p];
        sqlite3_bind_blob(insert, nubra::ec::kListingFieldCount + 2 + p, bytes.data(),
                          static_cast<int>(bytes.size()), SQLITE_STATIC);
      }
      if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
      sqlite3_reset(insert);
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(db));
    }
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
}
BENCHMARK(BM_PlainInsertsSqlite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainInsertsPostgres(benchmark::State& state) {
  if (!Pg().Available()) return state.SkipWithError(Pg().Reason().c_str());
  const StoreAddress a = PgAddress();
  const std::string conninfo = a.connection + " password=" + a.password;
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    state.SkipWithError(PQerrorMessage(conn));
    PQfinish(conn);
    return;
  }
  auto exec = [&](const std::string& sql) {
    PGresult* r = PQexec(conn, sql.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK) state.SkipWithError(PQerrorMessage(conn));
    PQclear(r);
  };
  exec(PlainTable("BYTEA"));
  const std::string sql = PlainInsert('$');
  std::vector<UploadRow> rows = MakeRows();
  const int params = nubra::ec::kListingFieldCount + 3;
  int64_t n = 0;
  for (auto _ : state) {
    Vary(rows, ++n);
    exec("BEGIN");
    for (size_t r = 0; r < rows.size(); ++r) {
      std::vector<std::string> texts(static_cast<size_t>(params));
      std::vector<const char*> values(static_cast<size_t>(params));
      std::vector<int> lengths(static_cast<size_t>(params)), formats(static_cast<size_t>(params));
      texts[0] = std::to_string(n * 100 + static_cast<int64_t>(r));
      for (int i = 0; i < nubra::ec::kListingFieldCount; ++i)
        texts[i + 1] = TextOf(rows[r].values[i]);
      for (int i = 0; i < params; ++i) {
        const bool picture = i > nubra::ec::kListingFieldCount;
        if (picture) {
          const auto& bytes = *rows[r].pictures[i - nubra::ec::kListingFieldCount - 1];
          values[i] = reinterpret_cast<const char*>(bytes.data());
          lengths[i] = static_cast<int>(bytes.size());
          formats[i] = 1;
        } else {
          const bool empty = texts[i].empty() && i > 0;
          values[i] = empty ? nullptr : texts[i].c_str();
          lengths[i] = static_cast<int>(texts[i].size());
        }
      }
      PGresult* res = PQexecParams(conn, sql.c_str(), params, nullptr, values.data(),
                                   lengths.data(), formats.data(), 1);
      if (PQresultStatus(res) != PGRES_COMMAND_OK) state.SkipWithError(PQerrorMessage(conn));
      PQclear(res);
    }
    exec("COMMIT");
  }
  PQfinish(conn);
}
BENCHMARK(BM_PlainInsertsPostgres)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Load {
  double uploadsPerSecond = 0;
  double p99Ms = 0;
  size_t stored = 0, expected = 0;
  bool failed = false;
};

// `processes` processes at once, each storing `uploads` uploads to the store at `address`.
Load RunLoad(const StoreAddress& address, int processes, int uploads) {
  { EcStore schema(address); }
  int fds[2];
  if (::pipe(fds) != 0) return {.failed = true};
  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      int code = 0;
      try {
        EcStore store(address);
        std::vector<UploadRow> rows = MakeRows();
        for (int u = 0; u < uploads; ++u) {
          Vary(rows, p * 1000 + u);
          const auto t0 = std::chrono::steady_clock::now();
          store.StoreUpload(127, rows);
          const double ms =
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                  .count();
          if (::write(fds[1], &ms, sizeof ms) != sizeof ms) code = 1;
        }
      } catch (const nubra::ComError& e) {
        std::fprintf(stderr, "load process %d: %s\n", p, nubra::ToUtf8(e.Description()).c_str());
        code = 1;
      }
      ::_exit(code);
    }
    children.push_back(pid);
  }
  ::close(fds[1]);
  std::vector<double> latencies;
  double ms = 0;
  while (::read(fds[0], &ms, sizeof ms) == sizeof ms) latencies.push_back(ms);
  ::close(fds[0]);
  Load load;
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    load.failed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::sort(latencies.begin(), latencies.end());
  load.uploadsPerSecond = static_cast<double>(latencies.size()) / seconds;
  if (!latencies.empty()) load.p99Ms = latencies[(latencies.size() * 99 + 99) / 100 - 1];
  load.expected = static_cast<size_t>(processes * uploads);
  const EcStore look(address, false);
  load.stored = look.Uploads().rows.size();
  load.failed |= load.stored != load.expected ||
                 look.UploadRows().rows.size() != load.expected * kRows || !look.Check().empty();
  return load;
}

bool PrintLoad(const char* what, const Load& l) {
  std::printf("%-34s %8.1f uploads/s, p99 %7.1f ms, %zu of %zu stored once%s\n", what,
              l.uploadsPerSecond, l.p99Ms, l.stored, l.expected, l.failed ? ": FAILED" : "");
  return !l.failed;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  static char repetitions[] = "--benchmark_repetitions=3";
  bool given = false;
  for (char* a : args) given |= std::string(a).starts_with("--benchmark_repetitions");
  if (!Small() && !given) args.push_back(repetitions);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  nubra::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (ours / peer), uploads of %d rows with 33 KB of pictures each:\n", kRows);
  reporter.PrintRatio("BM_StoreUploadSqlite", "BM_PlainInsertsSqlite",
                      "store upload vs plain INSERTs (SQLite)", 1.5);
  reporter.PrintRatio("BM_StoreUploadPostgres", "BM_PlainInsertsPostgres",
                      "store upload vs plain INSERTs (PostgreSQL)", 1.5);
  benchmark::Shutdown();
  int rc = reporter.Finish();

  const int processes = 20, uploads = Small() ? 3 : 25;
  std::printf("\nLoad: %d processes at once, %d uploads each, the same products:\n", processes,
              uploads);
  nubra::testing::TempDir dir;
  StoreAddress sqlite;
  sqlite.folder = dir.Path();
  if (!PrintLoad("SQLite (one store folder)", RunLoad(sqlite, processes, uploads))) rc = 1;
  if (!Pg().Available()) {
    std::printf("PostgreSQL: cannot run: %s\n", Pg().Reason().c_str());
    return 1;
  }
  if (!PrintLoad("PostgreSQL (one database)", RunLoad(PgAddress(), processes, uploads))) rc = 1;
  return rc;
}
