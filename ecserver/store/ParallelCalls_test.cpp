// Many processes calling the store at once, each call opening it afresh as the EC server
// components do: no call may fail with a busy or locked store, also while the first
// calls race to create it and while uploads with pictures run beside them.
//
// NUBRA_BILL_CALLS sets the number of bill-status calls in all (2,000 by default),
// NUBRA_BILL_PROCESSES the processes making them at once (8), NUBRA_BILL_ROUNDS the
// rounds, each on a new store (5).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "ecserver/store/EcStore.h"
#include "ecserver/store/LongRun_test.h"
#include "ecserver/store/UploadFixture_test.h"
#include "platform/core/ComError.h"
#include "platform/testing/TestSupport.h"

namespace nubra::ec {
namespace {

namespace fs = std::filesystem;

struct Child {
  pid_t pid;
  int pipe;  // what it reports: its failures, then the first one's text
};

// Forks a child that runs `calls` calls of `call(i)` and reports how many failed.
template <class Call>
Child Spawn(int calls, Call call) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    int failures = 0;
    std::string first;
    for (int i = 0; i < calls; ++i) {
      try {
        call(i);
      } catch (const ComError& e) {
        if (failures++ == 0) first = ToUtf8(e.Description());
      } catch (const std::exception& e) {
        if (failures++ == 0) first = e.what();
      }
    }
    const std::string report = std::to_string(failures) + "\n" + first;
    (void)!::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  return {pid, fds[0]};
}

// Waits for the child; returns its failures (a child that died counts as one) and sets
// `first` to the first failure's text.
int Reap(const Child& child, std::string& first) {
  std::string report;
  char buf[512];
  for (ssize_t n; (n = ::read(child.pipe, buf, sizeof buf)) > 0;) report.append(buf, n);
  ::close(child.pipe);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.empty()) {
    first = "the child ended with status " + std::to_string(status);
    return 1;
  }
  const size_t eol = report.find('\n');
  const int failures = std::atoi(report.substr(0, eol).c_str());
  if (failures && first.empty()) first = report.substr(eol + 1);
  return failures;
}

TEST(ParallelCalls, ManyProcessesRecordBillStatusesWithoutAFailure) {
  const int total = testing::RunLength("NUBRA_BILL_CALLS", 2000);
  const int processes = testing::RunLength("NUBRA_BILL_PROCESSES", 8);
  const int rounds = testing::RunLength("NUBRA_BILL_ROUNDS", 5);
  const int perProcess = std::max(1, total / (processes * rounds));
  nubra::testing::TempDir dir;
  int failures = 0, calls = 0, uploads = 0;
  std::string first;
  for (int round = 0; round < rounds; ++round) {
    const fs::path folder = dir.Path() / ("round" + std::to_string(round));
    std::vector<Child> children;
    for (int p = 0; p < processes; ++p) {
      children.push_back(Spawn(perProcess, [&](int i) {
        EcStore(folder).StoreBillStatus(0, "B-" + std::to_string(p) + "-" + std::to_string(i),
                                        std::to_string(i % 10));
      }));
    }
    // Uploads with pictures beside them: the picture lock and longer transactions.
    constexpr int kUploads = 10;
    children.push_back(Spawn(kUploads, [&](int i) {
      using testing::Picture;
      auto rs = testing::MakeUpload(
          {{.product = "P" + std::to_string(i % 3),
            .price = static_cast<double>(i),
            .large = Picture{"l" + std::to_string(i) + ".jpg", std::string(2000, 'L')},
            .small = Picture{"s.jpg", std::to_string(i)}}});
      EcStore(folder).StoreUpload(127, ReadUploadRows(*rs));
    }));
    for (const Child& child : children) failures += Reap(child, first);
    calls += processes * perProcess;
    uploads += kUploads;

    const EcStore store(folder, false);
    EXPECT_EQ(store.BillStatuses().rows.size(), static_cast<size_t>(processes * perProcess));
    EXPECT_EQ(store.Uploads().rows.size(), static_cast<size_t>(kUploads));
    EXPECT_EQ(store.Check(), std::vector<std::string>{});
  }
  std::cout << "parallel calls: " << calls << " bill statuses and " << uploads << " uploads from "
            << processes << " processes in " << rounds << " rounds, " << failures << " failures\n";
  EXPECT_EQ(failures, 0) << "first: " << first;
}

}  // namespace
}  // namespace nubra::ec
