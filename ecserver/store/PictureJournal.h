#pragma once
// An upload's picture changes made all or nothing with its rows.
//
// A plan lists the upload's steps in row order: put bytes at a picture's path, remove a
// picture or a delisted product's folder. Before the commit the pictures are staged in
// pictures/.incoming-XXXXXX/<seq> (each file, the folder and the picture folder
// fsynced, all at once). In the upload's transaction the steps are recorded in pending_pictures
// (paths relative to the picture folder). After the commit they are applied, the folders
// whose entries changed are fsynced, the record is deleted, then the staging folder.
//
// Each step is applied by one rename whose result stays visible in the staging folder:
// a put moves <seq> away, a remove moves its path to removed-<seq> (or, when there is
// nothing to remove, makes removed-<seq> as a mark). Applying a step again once done
// changes nothing, whatever later steps did, so a recovery may redo any recorded upload
// from its first step after a kill at any moment.
//
// Writers hold the picture lock (PictureLock.h) exclusively while they stage, apply or
// recover; the database transaction is held only to write the rows and the record.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ecserver/store/SyncSet.h"

namespace nubra::ec {

class StoreDb;

class PicturePlan {
 public:
  explicit PicturePlan(std::filesystem::path pictures);
  // A plan not applied (the upload failed before its commit) removes its staging folder.
  ~PicturePlan();
  PicturePlan(const PicturePlan&) = delete;
  PicturePlan& operator=(const PicturePlan&) = delete;

  // `bytes` must outlive the plan.
  void Put(const std::filesystem::path& target, const std::vector<uint8_t>& bytes);
  void Remove(const std::filesystem::path& path);
  // Whether `target` holds exactly `bytes` once the steps planned so far are applied.
  bool WillHold(const std::filesystem::path& target, const std::vector<uint8_t>& bytes) const;

  // Writes the staged pictures and starts their fsyncs, which Record waits for. A
  // picture's folder is made now, so that a place that cannot take it fails the upload
  // before anything is committed. Raises kStoreFailed naming the file.
  void Stage();
  // Inside the upload's transaction: records the steps under `uploadId`, then waits until
  // the staged pictures are durable (raising kStoreFailed naming a file that is not), so
  // the commit follows them.
  void Record(StoreDb& db, int64_t uploadId);
  // After the commit: applies the steps and forgets the record. Raises kStoreFailed when
  // a step fails; the record stays for the next recovery.
  void Apply(StoreDb& db, int64_t uploadId);

 private:
  struct Step {
    bool put;
    std::filesystem::path path;
    const std::vector<uint8_t>* bytes;  // a put's
  };
  std::filesystem::path pictures_;
  std::filesystem::path staging_;
  std::vector<Step> steps_;
  std::set<std::filesystem::path> made_;  // folders whose entries staging changed
  SyncSet syncs_;                         // the staged pictures' fsyncs
  bool applying_ = false;
};

// Whether a recovery has anything to do: a recorded upload or a staging folder.
bool PicturesAwaitRecovery(StoreDb& db, const std::filesystem::path& pictures);

// Finishes every recorded upload's steps, then removes every staging folder no record
// refers to. The caller holds the picture lock exclusively. Raises kStoreFailed when a
// step fails.
void RecoverPictures(StoreDb& db, const std::filesystem::path& pictures);

// A recorded upload's steps, as a check reads them.
struct PendingStep {
  int64_t uploadId;
  std::string staging;  // the staging folder's name
  bool put;
  std::filesystem::path path;  // absolute
};
std::vector<PendingStep> PendingPictureSteps(StoreDb& db, const std::filesystem::path& pictures);

// Whether `name` is that of a staging folder.
bool IsStagingName(const std::string& name);

}  // namespace nubra::ec
