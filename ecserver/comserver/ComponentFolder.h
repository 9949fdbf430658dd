#pragma once
// The server's component folder: the folder that a deployment check replaces
// component files in (reached from the hosts as a shared folder). Before each
// creation the server registers, in its own registry, every component file of
// the folder that is new or was replaced since it last looked, and unloads the
// libraries no object uses any more, so that the next creation uses the new file.

#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace nubra::comserver {

class ComponentFolder {
 public:
  // An empty path: no folder, nothing to do.
  explicit ComponentFolder(std::string path);

  // Registers the files ending in ".dll" or ".so" that are new or changed (by
  // inode, size and modification time). A file that fails to register is
  // reported on standard error and tried again next time.
  void RegisterReplacedFiles();

 private:
  std::string path_;
  std::mutex mutex_;
  std::map<std::string, std::tuple<unsigned long, long, long long>> seen_;
};

}  // namespace nubra::comserver
