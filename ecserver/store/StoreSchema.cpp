#include "ecserver/store/StoreSchema.h"

#include "ecserver/store/EcErrors.h"
#include "ecserver/store/SqliteDb.h"
#include "ecserver/store/UploadRows.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

namespace nubra::ec {

namespace {

std::string FieldColumnDefinitions() {
  std::string out;
  for (int i = 0; i < kListingFieldCount; ++i) {
    out += kUploadFields[i].column;
    switch (kUploadFields[i].family) {
      case FieldFamily::kBoolean:
        out += " INTEGER, ";
        break;
      case FieldFamily::kNumber:
        out += " REAL, ";
        break;
      default:
        out += " TEXT, ";
        break;
    }
  }
  return out;
}

// Version 1 was applied without being recorded, hence IF NOT EXISTS.
std::string Migration1() {
  const std::string fields = FieldColumnDefinitions();
  return "CREATE TABLE IF NOT EXISTS uploads(id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, "
         "arrived TEXT NOT NULL, row_count INTEGER NOT NULL);"
         "CREATE TABLE IF NOT EXISTS products(kind INTEGER NOT NULL, " +
         fields +
         "large_size INTEGER, small_size INTEGER, "
         "upload_id INTEGER NOT NULL REFERENCES uploads(id), arrived TEXT NOT NULL, "
         "PRIMARY KEY(kind, product));"
         "CREATE TABLE IF NOT EXISTS upload_rows(upload_id INTEGER NOT NULL REFERENCES "
         "uploads(id), "
         "seq INTEGER NOT NULL, action TEXT NOT NULL, kind INTEGER NOT NULL, " +
         fields +
         "large_size INTEGER, small_size INTEGER, PRIMARY KEY(upload_id, seq));"
         "CREATE TABLE IF NOT EXISTS bill_statuses(id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, "
         "bill TEXT NOT NULL, code TEXT NOT NULL, arrived TEXT NOT NULL);";
}

std::string Migration2() {
  return "CREATE TABLE pending_pictures(upload_id INTEGER NOT NULL REFERENCES uploads(id), "
         "seq INTEGER NOT NULL, staging TEXT NOT NULL, "
         "op TEXT NOT NULL CHECK(op IN ('put', 'remove')), path TEXT NOT NULL, "
         "PRIMARY KEY(upload_id, seq));";
}

std::string MigrationSql(int version) { return version == 1 ? Migration1() : Migration2(); }

}  // namespace

std::string FieldColumns() {
  std::string out;
  for (int i = 0; i < kListingFieldCount; ++i) {
    if (i) out += ", ";
    out += kUploadFields[i].column;
  }
  return out;
}

int SchemaVersion(SqliteDb& db) {
  if (db.HasTable("schema_versions")) {
    const StoreValue v = db.QueryValue("SELECT max(version) FROM schema_versions");
    if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<int>(*i);
  }
  const StoreValue legacy = db.QueryValue("PRAGMA user_version");
  const auto* i = std::get_if<int64_t>(&legacy);
  return i && *i == 1 ? 1 : 0;
}

void RefuseNewerSchema(SqliteDb& db, int version) {
  if (version <= kSchemaVersion) return;
  Raise(kStoreFailed, u"The EC store \"" + FromUtf8(db.File().string()) +
                          u"\" is of schema version " + FromUtf8(std::to_string(version)) +
                          u", newer than this program's " +
                          FromUtf8(std::to_string(kSchemaVersion)) + u".");
}

void BringSchemaUpToDate(SqliteDb& db) {
  int version = SchemaVersion(db);
  RefuseNewerSchema(db, version);
  if (version == kSchemaVersion) return;
  Transaction transaction(db);
  version = SchemaVersion(db);  // another writer may have been first
  RefuseNewerSchema(db, version);
  if (version == kSchemaVersion) return;
  db.Exec(
      "CREATE TABLE IF NOT EXISTS schema_versions(version INTEGER PRIMARY KEY, "
      "applied TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')))");
  for (int next = version + 1; next <= kSchemaVersion; ++next) {
    db.Exec(MigrationSql(next));
    Statement record(db, "INSERT OR IGNORE INTO schema_versions(version) VALUES(?1)");
    record.Bind(1, int64_t{next}).Step();
  }
  // Version 1 may be recorded only in user_version.
  if (version == 1) db.Exec("INSERT OR IGNORE INTO schema_versions(version) VALUES(1)");
  transaction.Commit();
}

}  // namespace nubra::ec
