// The EC store's upload cost, on the same data in the same run:
//   EcStore::StoreUpload on SQLite (rows in one transaction, pictures staged, fsynced and
//   renamed into place)           vs  plain INSERTs of the same rows and picture bytes
//                                     through sqlite3 in one transaction (WAL)
//   the same on PostgreSQL (pictures in the database)
//                                 vs  plain INSERTs through libpq in one transaction
// Goal (ratio ours / peer): at most 1.5 on each engine.
// Then the load: 20 client processes uploading at once, each upload of the same products,
// through the component servers (two nubra-comserver processes sharing one PostgreSQL
// store; one on an SQLite store; over loopback), and for comparison straight to the store
// (SQLite folder; PostgreSQL database): uploads per second and the 99th percentile
// latency, and a check that every upload was stored exactly once.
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
#include "ecserver/storeload/StoreLoad.h"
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

double PriceOf(int64_t n) { return 100.0 + static_cast<double>(n % 1000); }

// Upload `n`: kRows products, each with a 30 KB large and a 3 KB small picture, priced
// and pictured by n.
nubra::Ref<ADODB::Recordset> UploadOf(int64_t n) {
  std::vector<nubra::ec::testing::Row> rows;
  for (int r = 0; r < kRows; ++r) {
    const std::string id = "P" + std::to_string(r);
    std::string large(30 * 1024, 'L'), small(3 * 1024, 's');
    large[0] = small[0] = static_cast<char>(n);
    rows.push_back({.product = id,
                    .name = "商品 " + id,
                    .price = PriceOf(n),
                    .large = nubra::ec::testing::Picture{id + ".jpg", large},
                    .small = nubra::ec::testing::Picture{id + "s.jpg", small}});
  }
  return nubra::ec::testing::MakeUpload(rows);
}

std::vector<UploadRow> MakeRows() { return nubra::ec::ReadUploadRows(*UploadOf(0)); }

// Makes every row of the upload new, as UploadOf(n) would: another price and other bytes.
void Vary(std::vector<UploadRow>& rows, int64_t n) {
  for (UploadRow& row : rows) {
    row.values[kPriceField] = PriceOf(n);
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

constexpr int kProcesses = 20;
int LoadUploads() { return Small() ? 3 : 25; }

// Process p's upload u: one of its own.
int64_t UploadNumber(int p, int u) { return p * 1000 + u; }

// Uploads straight to the store, each process with its own EcStore.
std::unique_ptr<nubra::testing::LoadClient> StoreClient(const StoreAddress& address, int p) {
  struct Client : nubra::testing::LoadClient {
    Client(const StoreAddress& address, int p) : store(address), rows(MakeRows()), p(p) {}
    void Upload(int u) override {
      Vary(rows, UploadNumber(p, u));
      store.StoreUpload(127, rows);
    }
    EcStore store;
    std::vector<UploadRow> rows;
    int p;
  };
  return std::make_unique<Client>(address, p);
}

// Uploads through the site's server for client p, as the host does (the EC component's
// OnTable with the listing's record set).
std::unique_ptr<nubra::testing::LoadClient> ServerClient(const nubra::testing::LoadSite& site,
                                                         int p) {
  struct Client : nubra::testing::LoadClient {
    Client(const nubra::testing::LoadSite& site, int p)
        : settings(site.ServerFor(p), site.Certificates()), p(p) {}
    void Upload(int u) override { nubra::testing::LoadSite::Upload(UploadOf(UploadNumber(p, u))); }
    nubra::testing::ClientSettings settings;
    int p;
  };
  return std::make_unique<Client>(site, p);
}

// Runs the load, checks that every upload was stored once and whole and the store checks
// clean, and prints the figures; false when it failed.
bool RunLoad(const char* what, const StoreAddress& address,
             const nubra::testing::LoadClientMaker& make) {
  const int uploads = LoadUploads();
  const nubra::testing::LoadOutcome load =
      nubra::testing::LoadClients(kProcesses, uploads, make).Wait();
  const size_t expected = static_cast<size_t>(kProcesses * uploads);
  const EcStore look(address, false);
  const size_t stored = look.Uploads().rows.size();
  const bool failed = load.failedClients > 0 || stored != expected ||
                      look.UploadRows().rows.size() != expected * kRows || !look.Check().empty();
  std::printf("%-44s %7.1f uploads/s, p99 %7.1f ms, %zu of %zu stored once%s\n", what,
              load.UploadsPerSecond(), load.P99Ms(), stored, expected, failed ? ": FAILED" : "");
  std::fflush(stdout);
  return !failed;
}

// The load straight to the store at `address` (its schema made first).
bool StoreLoad(const char* what, const StoreAddress& address) {
  { EcStore schema(address); }
  return RunLoad(what, address, [&address](int p) { return StoreClient(address, p); });
}

// The load through the component servers of a site on the store at `address`.
bool ServerLoad(const char* what, const StoreAddress& address) {
  nubra::testing::TempDir dir;
  try {
    const nubra::testing::LoadSite site(address, nubra::testing::Transport::kLoopback, dir.Path());
    return RunLoad(what, address, [&site](int p) { return ServerClient(site, p); });
  } catch (const std::exception& e) {
    std::printf("%-44s cannot run: %s\n", what, e.what());
    return false;
  }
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

  std::printf("\nLoad: %d client processes at once, %d uploads each, the same products:\n",
              kProcesses, LoadUploads());
  if (!Pg().Available()) {
    std::printf("PostgreSQL: cannot run: %s\n", Pg().Reason().c_str());
    return 1;
  }
  nubra::testing::TempDir dir;
  StoreAddress sqlite;
  sqlite.folder = dir.Path() / "through-server";
  if (!ServerLoad("through 2 servers sharing PostgreSQL", PgAddress())) rc = 1;
  if (!ServerLoad("through 1 server on SQLite", sqlite)) rc = 1;
  sqlite.folder = dir.Path() / "straight";
  if (!StoreLoad("straight to the store, PostgreSQL", PgAddress())) rc = 1;
  if (!StoreLoad("straight to the store, SQLite", sqlite)) rc = 1;
  return rc;
}
