#pragma once
// The host's data: its data folder (the listing window's DataPath, the sample pictures,
// the SQLite database) and the open connection to its product database.
//
// Without a connection string the database is <data>/shop.sqlite, created with the
// sample tables on first start. With one (PostgreSQL), the password comes from the
// setting Database/Password only: a connection string that carries a password itself is
// refused, and the tables are created only when asked (createSample) and missing.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/ado/Connection.h"
#include "platform/core/DispatchObject.h"

namespace nubra::host {

// The data folder: `requested` when given, else $XDG_DATA_HOME/nubra-host/data (or
// ~/.local/share/nubra-host/data).
std::filesystem::path HostDataDir(const std::optional<std::filesystem::path>& requested);

struct HostData {
  std::filesystem::path folder;         // the data folder
  std::filesystem::path picturesFolder; // <folder>/pictures
  Ref<ADODB::Connection> connection;    // open
  std::u16string description;           // the connection as it may be shown (masked)
  bool createdSample = false;           // the sample tables were made by this start
};

// Makes the data folder and its pictures, and opens the database. Errors: 76 for a folder
// that cannot be made; 5 for a connection string that carries a password or names no
// PostgreSQL provider, or a database that lacks the tables when createSample is false;
// what the database raises (the text never holds the password).
HostData OpenHostData(const std::filesystem::path& folder,
                      const std::optional<std::u16string>& connectionString, bool createSample);

}  // namespace nubra::host
