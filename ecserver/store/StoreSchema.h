#pragma once
// The EC store's schema as numbered migrations, recorded in the table
// schema_versions(version, applied). A store made before that table existed has
// PRAGMA user_version 1, which counts as version 1.
//
//   1  uploads, products, upload_rows, bill_statuses (EcStore.h)
//   2  pending_pictures(upload_id, seq, staging, op, path): the picture moves of a
//      committed upload not yet finished (PictureJournal.h)
//   3  pictures(kind, product, role, name, bytes): the listed products' pictures of a
//      store that keeps them in the database (PostgreSQL); empty in an SQLite store,
//      whose pictures are files
//
// Both engines run the same list; the column types are the engine's (StoreDb.h).
//
// The schema is brought up to date once, in one transaction (serialised with other
// writers doing the same), by the first writer that finds it behind; an open of a
// current store writes nothing.

#include <string>

namespace nubra::ec {

class StoreDb;

inline constexpr int kSchemaVersion = 3;

// The store's schema version: 0 for an empty database.
int SchemaVersion(StoreDb& db);

// Applies the migrations the store lacks. Raises kStoreFailed when the store is of a
// newer version than this program knows.
void BringSchemaUpToDate(StoreDb& db);

// Raises kStoreFailed when the store is of a newer version than this program knows.
void RefuseNewerSchema(StoreDb& db, int version);

// "listed, changed_on, ..." for the listing's fields.
std::string FieldColumns();

}  // namespace nubra::ec
