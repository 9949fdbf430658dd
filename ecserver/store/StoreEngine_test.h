#pragma once
// Tests over both engines of the EC store: a store address on the engine of the test's
// parameter, SQLite in a folder or a fresh database on the PostgreSQL server the test
// support starts (empty, with the reason, when that server cannot run here).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ecserver/store/EcStore.h"
#include "ecserver/store/StoreDb.h"
#include "platform/testing/PgServer.h"

namespace nubra::ec::testing {

inline std::optional<StoreAddress> AddressOn(StoreEngine engine,
                                             const std::filesystem::path& folder,
                                             std::string* skipReason) {
  StoreAddress address;
  if (engine == StoreEngine::kSqlite) {
    address.folder = folder;
    return address;
  }
  auto& pg = nubra::testing::PgServer::Shared();
  if (!pg.Available()) {
    *skipReason = pg.Reason();
    return std::nullopt;
  }
  address.connection = "host=" + pg.SocketDir() + " port=" + std::to_string(pg.Port()) +
                       " dbname=" + pg.CreateDatabase() + " user=nubra";
  address.password = pg.Password();
  return address;
}

inline std::string EngineName(const ::testing::TestParamInfo<StoreEngine>& info) {
  return info.param == StoreEngine::kSqlite ? "SQLite" : "PostgreSQL";
}

}  // namespace nubra::ec::testing
