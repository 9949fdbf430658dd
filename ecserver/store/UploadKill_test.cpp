// Uploads with pictures killed (SIGKILL) at random moments: after the store's next opening
// each upload is wholly there, every picture byte-identical to what was sent, or wholly
// absent, and the check finds nothing left behind. Before that opening a read-only look
// reads the store and says only what awaits recovery. Some recoveries are killed too.
//
// NUBRA_UPLOAD_KILLS sets the number of kills (60 by default, a few seconds); uploads
// that end before their kill come on top;
// NUBRA_UPLOAD_KILL_SEED the random seed (else one from the clock, printed).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "ecserver/store/EcStore.h"
#include "ecserver/store/LongRun_test.h"
#include "ecserver/store/UploadFixture_test.h"
#include "platform/testing/TestSupport.h"

namespace nubra::ec {
namespace {

namespace fs = std::filesystem;
using testing::MakeUpload;
using testing::Picture;
using testing::Row;
using Clock = std::chrono::steady_clock;

// What the listing holds for a product, pictures with their bytes.
struct Listed {
  double price = 0;
  std::optional<Picture> large, small;
  bool operator==(const Listed& o) const {
    auto same = [](const std::optional<Picture>& a, const std::optional<Picture>& b) {
      return a.has_value() == b.has_value() && (!a || (a->name == b->name && a->bytes == b->bytes));
    };
    return price == o.price && same(large, o.large) && same(small, o.small);
  }
};
using Listing = std::map<std::string, Listed>;

// The listing after `rows`, as the store's rules make it: a Null picture keeps the one
// the product has, "上架" False delists.
Listing Apply(Listing listing, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    if (!row.listed) {
      listing.erase(row.product);
      continue;
    }
    auto it = listing.find(row.product);
    Listed next;
    next.price = row.price;
    next.large = row.large ? row.large : it != listing.end() ? it->second.large : std::nullopt;
    next.small = row.small ? row.small : it != listing.end() ? it->second.small : std::nullopt;
    listing[row.product] = next;
  }
  return listing;
}

std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return "<missing>";
  return {std::istreambuf_iterator<char>(in), {}};
}

// The listing as the store holds it, pictures read from their files.
Listing Stored(const EcStore& store) {
  const StoreTable t = store.Products();
  auto at = [&](const char* column) {
    return static_cast<size_t>(std::find(t.columns.begin(), t.columns.end(), column) -
                               t.columns.begin());
  };
  Listing listing;
  for (const auto& row : t.rows) {
    const std::string product = std::get<std::string>(row[at("產品編號")]);
    Listed& l = listing[product];
    l.price = std::get<double>(row[at("售價")]);
    for (int which = 0; which < 2; ++which) {
      const StoreValue& name = row[at(which == 0 ? "大圖示" : "小圖示")];
      if (!std::holds_alternative<std::string>(name)) continue;
      const std::string n = std::get<std::string>(name);
      (which == 0 ? l.large : l.small) =
          Picture{n, ReadBytes(store.PicturePath(127, product, which, n))};
    }
  }
  return listing;
}

class RandomUploads {
 public:
  explicit RandomUploads(uint32_t seed) : rng_(seed) {}
  int Between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  double Unit() { return std::uniform_real_distribution<double>(0, 1)(rng_); }

  // Products of a small pool, so rows add, modify, repeat and delist them; pictures
  // new, renamed, of new bytes under an old name, or kept (Null).
  std::vector<Row> Next() {
    static const char* const kProducts[] = {"P0", "P1", "P2", "P3", "P4", "P5", "a/b", "品7"};
    static const char* const kNames[] = {"a.jpg", "b.jpg", "c.png"};
    std::vector<Row> rows(Between(1, 10));
    for (Row& row : rows) {
      row.product = kProducts[Between(0, 7)];
      row.listed = Between(0, 6) != 0;
      row.price = Between(1, 999);
      if (!row.listed) continue;
      for (std::optional<Picture>* picture : {&row.large, &row.small}) {
        if (Between(0, 3) == 0) continue;  // Null: keep
        std::string bytes(Between(1, 64 * 1024), '\0');
        for (char& c : bytes) c = static_cast<char>(rng_());
        *picture = Picture{kNames[Between(0, 2)], std::move(bytes)};
      }
    }
    return rows;
  }

 private:
  std::mt19937 rng_;
};

// The rows as the store receives them. The record set carries the pictures' names only;
// their bytes are set afterwards (a record set holds a byte as a variant: slow to build).
std::vector<UploadRow> Received(const std::vector<Row>& rows) {
  std::vector<Row> named = rows;
  for (Row& row : named) {
    for (std::optional<Picture>* picture : {&row.large, &row.small}) {
      if (*picture) (*picture)->bytes = "x";
    }
  }
  std::vector<UploadRow> upload = ReadUploadRows(*MakeUpload(named));
  for (size_t i = 0; i < rows.size(); ++i) {
    int which = 0;
    for (const std::optional<Picture>* picture : {&rows[i].large, &rows[i].small}) {
      if (*picture)
        upload[i].pictures[which] =
            std::vector<uint8_t>((*picture)->bytes.begin(), (*picture)->bytes.end());
      ++which;
    }
  }
  return upload;
}

// How long an upload takes here, fitted by least squares to those that ran to their
// end: a fixed part and a part for each row and picture.
class DurationModel {
 public:
  static double SizeOf(const std::vector<Row>& rows) {
    double size = 0;
    for (const Row& row : rows) size += 1 + (row.large ? 1 : 0) + (row.small ? 1 : 0);
    return size;
  }
  void Add(const std::vector<Row>& rows, Clock::duration took) {
    const double x = SizeOf(rows);
    const double y = std::chrono::duration<double, std::micro>(took).count();
    n_ += 1, sx_ += x, sy_ += y, sxx_ += x * x, sxy_ += x * y;
  }
  std::chrono::microseconds Predict(const std::vector<Row>& rows) const {
    const double x = SizeOf(rows);
    const double d = n_ * sxx_ - sx_ * sx_;
    const double b = d > 0 ? (n_ * sxy_ - sx_ * sy_) / d : 0;
    const double a = (sy_ - b * sx_) / n_;
    return std::chrono::microseconds(static_cast<int64_t>(std::max(a + b * x, sy_ / n_ / 4)));
  }

 private:
  double n_ = 0, sx_ = 0, sy_ = 0, sxx_ = 0, sxy_ = 0;
};

// Runs `work` in a child process and kills it after `delay` unless it ended first.
// Returns whether the child was killed before it ended.
template <class Work>
bool RunAndKill(Work work, std::chrono::microseconds delay, Clock::duration* took) {
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      work();
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  EXPECT_GT(child, 0);
  // Polled, so that an end before the kill is seen when it happens.
  int status = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && Clock::now() - start < delay) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  if (took) *took = Clock::now() - start;
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
      << "the child failed: " << status;
  return WIFSIGNALED(status);
}

bool Allowed(const std::string& readOnlyProblem) {
  return readOnlyProblem.find("await recovery") != std::string::npos ||
         readOnlyProblem.find("staging folder left by an interrupted upload") != std::string::npos;
}

TEST(UploadKill, AKilledUploadIsWhollyThereOrWhollyAbsent) {
  const int kills = testing::RunLength("NUBRA_UPLOAD_KILLS", 60);
  const uint32_t seed = static_cast<uint32_t>(testing::RunLength(
      "NUBRA_UPLOAD_KILL_SEED", static_cast<int>(Clock::now().time_since_epoch().count())));
  SCOPED_TRACE("NUBRA_UPLOAD_KILL_SEED=" + std::to_string(seed));
  nubra::testing::TempDir dir;
  const fs::path folder = dir.Path() / "ec";
  RandomUploads random(seed);
  Listing listing;
  size_t uploads = 0;

  DurationModel model;
  auto upload = [&](const std::vector<Row>& rows, std::chrono::microseconds delay) {
    const std::vector<UploadRow> received = Received(rows);
    Clock::duration took{};
    const bool wasKilled =
        RunAndKill([&] { EcStore(folder).StoreUpload(127, received); }, delay, &took);
    if (!wasKilled) model.Add(rows, took);
    return wasKilled;
  };
  // Uploads that run to their end, for the model; one of them creates the store.
  for (int i = 0; i < 8; ++i) {
    const std::vector<Row> rows = random.Next();
    ASSERT_FALSE(upload(rows, std::chrono::seconds(10)));
    ++uploads;
    listing = Apply(listing, rows);
  }
  ASSERT_EQ(Stored(EcStore(folder)), listing);

  int killed = 0, completed = 0, present = 0, absent = 0, recoveriesKilled = 0;
  int split = 0, unsound = 0, readOnlyFailed = 0, readOnlyWrong = 0, pendingSeen = 0;
  int attempt = 0;
  for (; killed < kills && attempt < 3 * kills; ++attempt) {
    const std::vector<Row> rows = random.Next();
    // Half uniform over the upload, half late in it (its last 40 %); every tenth runs to
    // its end, to keep the model true.
    const double at = attempt % 10 == 9 ? 100
                      : attempt % 2     ? random.Unit()
                                        : 0.6 + 0.4 * random.Unit();
    const auto delay = std::chrono::microseconds(
        static_cast<int64_t>(at * static_cast<double>(model.Predict(rows).count())));
    const bool wasKilled = upload(rows, delay);
    (wasKilled ? killed : completed)++;

    // A read-only look before any recovery: it reads, and names only what recovery does.
    try {
      const EcStore look(folder, false);
      look.Products();
      for (const std::string& problem : look.Check()) {
        if (problem.find("await recovery") != std::string::npos) ++pendingSeen;
        if (!Allowed(problem)) {
          ++readOnlyWrong;
          ADD_FAILURE() << "read-only check after kill " << attempt << ": " << problem;
        }
      }
    } catch (const ComError& e) {
      ++readOnlyFailed;
      ADD_FAILURE() << "read-only look after kill " << attempt << ": " << ToUtf8(e.Description());
    }
    // Now and then the recovery itself is killed.
    if (wasKilled && random.Between(0, 2) == 0) {
      const auto soon = std::chrono::microseconds(random.Between(0, 3000));
      recoveriesKilled += RunAndKill([&] { EcStore{folder}; }, soon, nullptr);
    }

    const EcStore store(folder);
    const std::vector<std::string> problems = store.Check();
    if (!problems.empty()) {
      ++unsound;
      ADD_FAILURE() << "after kill " << attempt << ": " << problems.size() << " problems, first "
                    << problems.front();
    }
    const bool stored = store.Uploads().rows.size() == uploads + 1;
    if (stored) {
      ++uploads;
      listing = Apply(listing, rows);
    }
    if (wasKilled) (stored ? present : absent)++;
    if (Stored(store) != listing) {
      ++split;
      ADD_FAILURE() << "after kill " << attempt << " the listing is not the one "
                    << (stored ? "with" : "without") << " the upload";
      listing = Stored(store);
    }
    if (::testing::Test::HasFatalFailure()) return;
  }
  std::cout
      << "upload kills: " << killed << " of " << attempt << " uploads (" << completed
      << " ended first; of the killed " << present << " there, " << absent << " absent; "
      << pendingSeen << " read-only looks saw pictures awaiting recovery; " << recoveriesKilled
      << " recoveries killed; an upload of 10 rows and 20 pictures "
      << model.Predict(std::vector<Row>(10, Row{.large = Picture{}, .small = Picture{}})).count() /
             1000.0
      << " ms)\n"
      << "  split " << split << ", unsound " << unsound << ", read-only failures " << readOnlyFailed
      << ", read-only wrong " << readOnlyWrong << "\n";
  EXPECT_EQ(killed, kills) << "the uploads ended before the kills";
}

}  // namespace
}  // namespace nubra::ec
