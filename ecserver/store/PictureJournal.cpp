#include "ecserver/store/PictureJournal.h"

#include <fcntl.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <set>

#include "ecserver/store/StoreDb.h"
#include "ecserver/store/StoreFiles.h"
#include "ecserver/store/SyncSet.h"
#include "platform/core/ComError.h"

namespace nubra::ec {
namespace fs = std::filesystem;

namespace {

constexpr const char* kStagingPrefix = ".incoming-";

// A recorded step as the journal holds it.
struct JournalStep {
  int64_t seq;
  bool put;
  fs::path path;  // absolute
};

fs::path StagedFile(const fs::path& staging, int64_t seq) { return staging / std::to_string(seq); }
fs::path RemovedMark(const fs::path& staging, int64_t seq) {
  return staging / ("removed-" + std::to_string(seq));
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// One step, done at most once however often it is applied (see the header). Adds the
// folders whose entries it changed to `touched`, and a picture it replaces, held open, to
// `syncs`: its blocks are freed when the syncs close it, with the other closes and fsyncs.
void ApplyStep(const fs::path& staging, const JournalStep& step, std::set<fs::path>& touched,
               SyncSet& syncs) {
  std::error_code ec;
  if (step.put) {
    const fs::path staged = StagedFile(staging, step.seq);
    if (!Exists(staged)) return;
    if (MakeFolders(step.path.parent_path(), touched, ec)) {
      const int replaced =
          ::open(step.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (replaced >= 0) syncs.AddToClose(replaced);
      fs::rename(staged, step.path, ec);
    }
    if (ec)
      FailAt(step.path, u"The upload was stored, but this picture cannot be put in place:", ec);
    touched.insert(step.path.parent_path());
    return;
  }
  const fs::path mark = RemovedMark(staging, step.seq);
  if (Exists(mark)) return;
  if (Exists(step.path)) {
    fs::rename(step.path, mark, ec);
    touched.insert(step.path.parent_path());
  } else {
    fs::create_directory(mark, ec);
  }
  if (ec) FailAt(step.path, u"The upload was stored, but this picture cannot be removed:", ec);
}

// Applies an upload's recorded steps, forgets the record, removes the staging folder.
// `made`: the folders whose entries staging changed, when the steps were staged by this
// process; null in a recovery, which cannot know what an earlier process left undurable
// and syncs every folder from the touched ones up to the picture folder.
void ApplyUpload(StoreDb& db, const fs::path& pictures, int64_t uploadId, const fs::path& staging,
                 const std::vector<JournalStep>& steps, const std::set<fs::path>* made) {
  std::error_code ec;
  fs::create_directories(staging, ec);  // for the removal marks, should it have gone
  std::set<fs::path> touched = {staging};
  SyncSet syncs;
  for (const JournalStep& step : steps) ApplyStep(staging, step, touched, syncs);
  if (made) {
    touched.insert(made->begin(), made->end());
    for (const fs::path& folder : touched) syncs.AddFolder(folder);
  } else {
    std::set<fs::path> folders;
    for (fs::path folder : touched) {
      for (; IsWithin(folder, pictures); folder = folder.parent_path()) {
        folders.insert(folder);
        if (folder == pictures) break;
      }
    }
    for (const fs::path& folder : folders) syncs.AddFolder(folder);
  }
  // An fsync that fails here cannot undo the commit; the steps have been done and the
  // system writes the folders out in its own time.
  (void)syncs.Wait();
  try {
    Statement forget(db, "DELETE FROM pending_pictures WHERE upload_id = ?1");
    forget.Bind(1, uploadId).Step();
  } catch (const ComError&) {
    // The record stays with its staging folder: the next recovery finds every step done,
    // which changes nothing, and forgets it then.
    return;
  }
  // Not synced: should the folder come back after a crash, no record names it any more
  // and the next recovery removes it.
  fs::remove_all(staging, ec);
}

// A recorded path, refused unless it stays inside the picture folder.
fs::path RecordedPath(const fs::path& pictures, const std::string& relative) {
  const fs::path rel(relative);
  if (rel.empty() || rel.is_absolute())
    FailAt(pictures / rel, u"A recorded picture path is not relative:");
  for (const fs::path& part : rel) {
    if (part == ".." || part == ".")
      FailAt(pictures / rel, u"A recorded picture path leaves the picture folder:");
  }
  return pictures / rel;
}

std::string Text(const StoreValue& v) {
  const auto* s = std::get_if<std::string>(&v);
  return s ? *s : std::string();
}

}  // namespace

bool IsStagingName(const std::string& name) { return name.rfind(kStagingPrefix, 0) == 0; }

PicturePlan::PicturePlan(fs::path pictures) : pictures_(std::move(pictures)) {}

PicturePlan::~PicturePlan() {
  if (staging_.empty() || applying_) return;
  std::error_code ec;
  fs::remove_all(staging_, ec);  // a leftover is removed by the next recovery
}

void PicturePlan::Put(const fs::path& target, const std::vector<uint8_t>& bytes) {
  steps_.push_back({true, target, &bytes});
}

void PicturePlan::Remove(const fs::path& path) { steps_.push_back({false, path, nullptr}); }

bool PicturePlan::WillHold(const fs::path& target, const std::vector<uint8_t>& bytes) const {
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
    if (step->put && step->path == target) return *step->bytes == bytes;
    if (!step->put && IsWithin(target, step->path)) return false;
  }
  return SameBytes(target, bytes);
}

void PicturePlan::Stage() {
  if (steps_.empty()) return;
  std::string pattern = (pictures_ / (std::string(kStagingPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    FailAt(pictures_, u"No staging folder can be made in",
           std::error_code(errno, std::system_category()));
  }
  staging_ = pattern;
  // Every file is written first, then all are synced at once (SyncSet.h) while the
  // upload writes its rows; Record waits for them.
  for (size_t seq = 0; seq < steps_.size(); ++seq) {
    const Step& step = steps_[seq];
    if (!step.put) continue;
    std::error_code ec;
    if (!MakeFolders(step.path.parent_path(), made_, ec)) {
      FailAt(step.path.parent_path(), u"The picture folder cannot be made:", ec);
    }
    const fs::path staged = StagedFile(staging_, static_cast<int64_t>(seq));
    syncs_.AddFile(WriteFile(staged, *step.bytes), staged);
  }
  syncs_.AddFolder(staging_);
  syncs_.AddFolder(pictures_);
  syncs_.Start();
}

void PicturePlan::Record(StoreDb& db, int64_t uploadId) {
  if (steps_.empty()) return;
  Statement record(db,
                   "INSERT INTO pending_pictures(upload_id, seq, staging, op, path) "
                   "VALUES(?1, ?2, ?3, ?4, ?5)");
  const std::string staging = staging_.filename().string();
  for (size_t seq = 0; seq < steps_.size(); ++seq) {
    record.Reset();
    record.Bind(1, uploadId)
        .Bind(2, static_cast<int64_t>(seq))
        .Bind(3, staging)
        .Bind(4, std::string(steps_[seq].put ? "put" : "remove"))
        .Bind(5, steps_[seq].path.lexically_relative(pictures_).generic_string())
        .Step();
  }
  if (const std::optional<SyncSet::Failure> failure = syncs_.Wait()) {
    FailAt(failure->path, u"The staged pictures cannot be written out:", failure->error);
  }
}

void PicturePlan::Apply(StoreDb& db, int64_t uploadId) {
  if (steps_.empty()) return;
  applying_ = true;  // from here the record owns the staging folder
  std::vector<JournalStep> steps;
  for (size_t seq = 0; seq < steps_.size(); ++seq) {
    steps.push_back({static_cast<int64_t>(seq), steps_[seq].put, steps_[seq].path});
  }
  ApplyUpload(db, pictures_, uploadId, staging_, steps, &made_);
}

std::vector<PendingStep> PendingPictureSteps(StoreDb& db, const fs::path& pictures) {
  std::vector<PendingStep> out;
  if (!db.HasTable("pending_pictures")) return out;
  Statement steps(db,
                  "SELECT upload_id, staging, op, path FROM pending_pictures "
                  "ORDER BY upload_id, seq");
  while (steps.Step()) {
    out.push_back({std::get<int64_t>(steps.Column(0)), Text(steps.Column(1)),
                   Text(steps.Column(2)) == "put", pictures / Text(steps.Column(3))});
  }
  return out;
}

bool PicturesAwaitRecovery(StoreDb& db, const fs::path& pictures) {
  if (db.QueryValue("SELECT EXISTS(SELECT 1 FROM pending_pictures)") != StoreValue(int64_t{0})) {
    return true;
  }
  std::error_code ec;
  for (fs::directory_iterator it(pictures, ec), end; !ec && it != end; it.increment(ec)) {
    if (IsStagingName(it->path().filename().string())) return true;
  }
  return false;
}

void RecoverPictures(StoreDb& db, const fs::path& pictures) {
  struct Upload {
    std::string staging;
    std::vector<JournalStep> steps;
  };
  std::map<int64_t, Upload> uploads;
  {
    Statement steps(db,
                    "SELECT upload_id, seq, staging, op, path FROM pending_pictures "
                    "ORDER BY upload_id, seq");
    while (steps.Step()) {
      Upload& upload = uploads[std::get<int64_t>(steps.Column(0))];
      upload.staging = Text(steps.Column(2));
      upload.steps.push_back({std::get<int64_t>(steps.Column(1)), Text(steps.Column(3)) == "put",
                              RecordedPath(pictures, Text(steps.Column(4)))});
    }
  }
  for (const auto& [uploadId, upload] : uploads) {
    const fs::path staging = RecordedPath(pictures, upload.staging);
    if (!IsStagingName(upload.staging) || staging.parent_path() != pictures) {
      FailAt(staging, u"A recorded staging folder is not one:");
    }
    ApplyUpload(db, pictures, uploadId, staging, upload.steps, nullptr);
  }
  // What is left was staged by uploads that never committed.
  std::error_code ec;
  std::vector<fs::path> leftovers;
  for (fs::directory_iterator it(pictures, ec), end; !ec && it != end; it.increment(ec)) {
    if (IsStagingName(it->path().filename().string())) leftovers.push_back(it->path());
  }
  if (ec) FailAt(pictures, u"The picture folder cannot be read:", ec);
  for (const fs::path& leftover : leftovers) {
    fs::remove_all(leftover, ec);
    if (ec)
      FailAt(leftover, u"A staging folder left by an interrupted upload cannot be removed:", ec);
  }
  if (!leftovers.empty()) (void)SyncFolder(pictures);
}

}  // namespace nubra::ec
