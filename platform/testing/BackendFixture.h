#pragma once
// A test fixture over both database kinds: each test gets a fresh database on
// the backend of its parameter and a connection open on it; the test is skipped,
// with the reason, when the backend is not available here.
//
//   class MyTest : public nubra::testing::OnBackend {};
//   INSTANTIATE_TEST_SUITE_P(Backends, MyTest, ::testing::Values(Backend::SQLite,
//                            Backend::PostgreSQL), nubra::testing::BackendTestName);

#include <gtest/gtest.h>

#include <string>

#include "platform/ado/Connection.h"
#include "platform/testing/SampleDatabase.h"

namespace nubra::testing {

class OnBackend : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    db_ = MakeFreshDatabase(GetParam());
    if (db_.connectionString.empty()) GTEST_SKIP() << db_.skipReason;
    conn_ = MakeRef<ADODB::Connection>();
    conn_->Open(db_.connectionString);
  }

  FreshDatabase db_;
  Ref<ADODB::Connection> conn_;
};

// Test names for both backends ("SQLite", "PostgreSQL").
inline std::string BackendTestName(const ::testing::TestParamInfo<Backend>& info) {
  return BackendName(info.param);
}

}  // namespace nubra::testing
