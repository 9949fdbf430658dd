#pragma once
// Opening a file that must be a regular file (a record-set file, the
// registry), without blocking on anything else: a FIFO or a device given in
// its place is refused before a byte is read.

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace nubra {

struct OpenedFile {
  int fd = -1;        // open for reading (blocking again), or -1
  int error = 0;      // errno of a failed open or fstat, else 0
  struct stat st {};  // the file's status when it was opened
  // Why the file cannot be read, as a sentence without its full stop ("The
  // file does not exist", "It is a FIFO (named pipe), not a regular file");
  // empty when `fd` is open.
  std::u16string why;
};

// Opens `path` (UTF-8) for reading when it is a regular file. The caller closes `fd`.
OpenedFile OpenRegularFile(const std::string& path);

// The text OpenRegularFile gives for an errno value.
std::u16string OpenErrorText(int err);

}  // namespace nubra
