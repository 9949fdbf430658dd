/*
 * Creates the store's tables and brings an older store up to the schema this program knows, one
 * numbered migration at a time. BringSchemaUpToDate finds the version, refuses a newer one, and
 * runs and records the missing steps inside one transaction, so a failure part way leaves the
 * store at its old version. The SQL is shared by both engines, with column types asked of the
 * StoreDb. The upload field table supplies the listing columns, both for the definitions here and
 * for the list FieldColumns gives.
 */
#include "ecserver/store/StoreSchema.h"

#include "ecserver/store/EcErrors.h"
#include "ecserver/store/StoreDb.h"
#include "ecserver/store/StoreTime.h"
#include "ecserver/store/UploadRows.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

namespace nubra::ec {

namespace {

// Each definition ends with ", ", so the result must be followed by another column, as Migration1
// does with large_size.
std::string FieldColumnDefinitions(const StoreDb& db) {
  std::string out;
  for (int i = 0; i < kListingFieldCount; ++i) {
    out += kUploadFields[i].column;
    switch (kUploadFields[i].family) {
      case FieldFamily::kBoolean:
        out += " " + db.TypeName(ColumnType::kInteger) + ", ";
        break;
      case FieldFamily::kNumber:
        out += " " + db.TypeName(ColumnType::kReal) + ", ";
        break;
      default:
        out += " TEXT, ";
        break;
    }
  }
  return out;
}

// Version 1 was applied without being recorded, hence IF NOT EXISTS.
std::string Migration1(const StoreDb& db) {
  // The fields must include a column named product, which the primary key of products uses, and
  // none named kind or arrived, which the tables define themselves. A later change to the field
  // table reaches only tables not yet made, since IF NOT EXISTS leaves existing ones as they are.
  const std::string fields = FieldColumnDefinitions(db);
  const std::string id = db.TypeName(ColumnType::kId);
  const std::string integer = db.TypeName(ColumnType::kInteger);
  return "CREATE TABLE IF NOT EXISTS uploads(id " + id + ", kind " + integer +
         " NOT NULL, arrived TEXT NOT NULL, row_count " + integer +
         " NOT NULL);"
         "CREATE TABLE IF NOT EXISTS products(kind " +
         integer + " NOT NULL, " + fields + "large_size " + integer + ", small_size " + integer +
         ", upload_id " + integer +
         " NOT NULL REFERENCES uploads(id), arrived TEXT NOT NULL, "
         "PRIMARY KEY(kind, product));"
         "CREATE TABLE IF NOT EXISTS upload_rows(upload_id " +
         integer +
         " NOT NULL REFERENCES uploads(id), "
         "seq " +
         integer + " NOT NULL, action TEXT NOT NULL, kind " + integer + " NOT NULL, " + fields +
         "large_size " + integer + ", small_size " + integer +
         ", PRIMARY KEY(upload_id, seq));"
         "CREATE TABLE IF NOT EXISTS bill_statuses(id " +
         id + ", kind " + integer +
         " NOT NULL, "
         "bill TEXT NOT NULL, code TEXT NOT NULL, arrived TEXT NOT NULL);";
}

std::string Migration2(const StoreDb& db) {
  // No IF NOT EXISTS from here on: these versions are recorded in the transaction that applies
  // them, so they do not run twice.
  const std::string integer = db.TypeName(ColumnType::kInteger);
  return "CREATE TABLE pending_pictures(upload_id " + integer +
         " NOT NULL REFERENCES uploads(id), "
         "seq " +
         integer +
         " NOT NULL, staging TEXT NOT NULL, "
         "op TEXT NOT NULL CHECK(op IN ('put', 'remove')), path TEXT NOT NULL, "
         "PRIMARY KEY(upload_id, seq));";
}

std::string Migration3(const StoreDb& db) {
  // The key allows one large and one small picture per product of a kind.
  return "CREATE TABLE pictures(kind " + db.TypeName(ColumnType::kInteger) +
         " NOT NULL, product TEXT NOT NULL, "
         "role TEXT NOT NULL CHECK(role IN ('large', 'small')), name TEXT NOT NULL, "
         "bytes " +
         db.TypeName(ColumnType::kBytes) + " NOT NULL, PRIMARY KEY(kind, product, role));";
}

std::string MigrationSql(const StoreDb& db, int version) {
  switch (version) {
    case 1:
      return Migration1(db);
    case 2:
      return Migration2(db);
    // Version 3 is the default, so a further version needs its own case: it would otherwise run
    // Migration3 again and fail on the existing table.
    default:
      return Migration3(db);
  }
}

}  // namespace

std::string FieldColumns() {
  std::string out;
  for (int i = 0; i < kListingFieldCount; ++i) {
    if (i) out += ", ";
    out += kUploadFields[i].column;
  }
  return out;
}

int SchemaVersion(StoreDb& db) {
  if (db.HasTable("schema_versions")) {
    // max over an empty table is NULL, not a missing row; the version then comes from the legacy
    // record below.
    const StoreValue v = db.QueryValue("SELECT max(version) FROM schema_versions");
    if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<int>(*i);
  }
  return db.LegacySchemaVersion() == 1 ? 1 : 0;
}

void RefuseNewerSchema(StoreDb& db, int version) {
  if (version <= kSchemaVersion) return;
  Raise(kStoreFailed, u"The EC store \"" + FromUtf8(db.Describe()) + u"\" is of schema version " +
                          FromUtf8(std::to_string(version)) + u", newer than this program's " +
                          FromUtf8(std::to_string(kSchemaVersion)) + u".");
}

void BringSchemaUpToDate(StoreDb& db) {
  int version = SchemaVersion(db);
  RefuseNewerSchema(db, version);
  // The usual case ends here, without taking the write lock.
  if (version == kSchemaVersion) return;
  Transaction transaction(db, WriteLock::kSchema);
  version = SchemaVersion(db);  // another writer may have been first
  RefuseNewerSchema(db, version);
  // Leaving without Commit rolls back, which loses nothing as only reads were made.
  if (version == kSchemaVersion) return;
  db.Exec("CREATE TABLE IF NOT EXISTS schema_versions(version " +
          db.TypeName(ColumnType::kInteger) + " PRIMARY KEY, applied TEXT NOT NULL)");
  // Prepared after the table is made, because SQLite cannot compile an INSERT into a table that
  // does not exist.
  Statement record(db,
                   "INSERT INTO schema_versions(version, applied) VALUES(?1, ?2) "
                   "ON CONFLICT(version) DO NOTHING");
  const std::string applied = UtcNow();
  // Version 1 may be recorded only in user_version.
  for (int next = version == 1 ? 1 : version + 1; next <= kSchemaVersion; ++next) {
    if (next > version) db.Exec(MigrationSql(db, next));
    // A stepped statement must be reset before it takes new values, and Reset may clear the old
    // ones, so both are bound each time.
    record.Reset();
    record.Bind(1, int64_t{next}).Bind(2, applied).Step();
  }
  transaction.Commit();
}

}  // namespace nubra::ec
