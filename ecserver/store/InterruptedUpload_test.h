#pragma once
// An EC store as a kill after an upload's commit leaves it, for the tests of recovery and
// of the read-only look: product P1 of kind 127 had large picture a.jpg ("OLD"); upload
// 2, committed, renames it to b.jpg ("NEWER") in two steps, put b.jpg (seq 0) and remove
// a.jpg (seq 1), of which only those named done were applied.

#include <filesystem>
#include <fstream>

#include "ecserver/store/EcStore.h"
#include "ecserver/store/SqliteDb.h"
#include "ecserver/store/UploadFixture_test.h"

namespace nubra::ec::testing {

struct Interruption {
  const char* name;
  bool putDone = false, removeDone = false;
  bool forgotten = false;  // the record deleted too: only the staging folder is left
};

inline const char* const kInterruptedStaging = ".incoming-test01";

inline void InterruptSecondUpload(const std::filesystem::path& folder, const Interruption& at) {
  namespace fs = std::filesystem;
  const auto rows = [](const std::vector<Row>& r) { return ReadUploadRows(*MakeUpload(r)); };
  EcStore store(folder);
  store.StoreUpload(127, rows({{.product = "P1", .large = Picture{"a.jpg", "OLD"}}}));
  store.StoreUpload(127, rows({{.product = "P1", .large = Picture{"b.jpg", "NEWER"}}}));
  const fs::path large = store.PicturePath(127, "P1", 0, "b.jpg").parent_path();
  const fs::path staging = store.PicturesFolder() / kInterruptedStaging;
  fs::create_directory(staging);
  if (!at.putDone) fs::rename(large / "b.jpg", staging / "0");
  std::ofstream(at.removeDone ? staging / "removed-1" : large / "a.jpg") << "OLD";
  if (at.forgotten) return;
  SqliteDb db(store.DatabaseFile(), true);
  db.Exec(std::string("INSERT INTO pending_pictures VALUES(2, 0, '") + kInterruptedStaging +
          "', 'put', '127/P1/large/b.jpg'), (2, 1, '" + kInterruptedStaging +
          "', 'remove', '127/P1/large/a.jpg')");
}

}  // namespace nubra::ec::testing
