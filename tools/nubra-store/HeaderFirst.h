#pragma once
// Reading a record-set file for the tool, its header first.

#include <cstdint>
#include <string>
#include <vector>

namespace nubra::store {

// The bytes of the record-set file `path` (UTF-8). The first 28 bytes are read
// alone and a file they show to be no record-set file (wrong magic or header
// checksum), or one the header gives another length than it has, is refused
// before anything more is read, so a large file of anything else costs neither
// memory nor time. Every other file is read as ADODB::ReadWholeFile reads it.
// Raises ComError 3002 with the reason ("File could not be opened. ...").
std::vector<uint8_t> ReadRecordsetFileHeaderFirst(const std::string& path);

}  // namespace nubra::store
