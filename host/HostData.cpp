#include "host/HostData.h"

#include "host/HostRegistry.h"
#include "host/HostSettings.h"
#include "host/SampleData.h"
#include "platform/ado/Connection.h"
#include "platform/ado/ConnectionString.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

namespace nubra::host {

namespace fs = std::filesystem;

fs::path HostDataDir(const std::optional<fs::path>& requested) {
  // Beside the host's registry, in the host's own folder.
  return requested ? fs::absolute(*requested) : HostRegistryDir(std::nullopt) / "data";
}

namespace {

void MakeFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    Raise(errc::kPathNotFound, u"Path not found: cannot make the data folder " +
                                   FromUtf8(folder.string()) +
                                   (ec ? FromUtf8(" (" + ec.message() + ")") : u""));
  }
}

// The PostgreSQL connection string with the password of the settings.
ADODB::ConnectionString PostgresConnection(std::u16string_view given) {
  ADODB::ConnectionString cs(given);
  if (ADODB::CanonicalProvider(cs.GetOr(u"Provider", u"")) != u"PostgreSQL") {
    Raise(errc::kInvalidProcedureCall,
          u"Invalid procedure call or argument: --connection must name Provider=PostgreSQL: " +
              cs.Masked());
  }
  for (const auto& [key, value] : cs.Pairs()) {
    if (ADODB::IsSecretKey(key)) {
      Raise(errc::kInvalidProcedureCall,
            u"Invalid procedure call or argument: the connection string may not carry a "
            u"password; set Database/Password in the host's settings file instead");
    }
  }
  std::u16string password = DatabasePasswordSetting();
  if (!password.empty()) cs.Set(u"Password", std::move(password));
  return cs;
}

}  // namespace

HostData OpenHostData(const fs::path& folder, const std::optional<std::u16string>& connectionString,
                      bool createSample) {
  HostData data;
  data.folder = folder;
  data.picturesFolder = folder / "pictures";
  MakeFolder(folder);
  DrawSamplePictures(data.picturesFolder);

  data.connection = MakeRef<ADODB::Connection>();
  if (connectionString) {
    ADODB::ConnectionString cs = PostgresConnection(*connectionString);
    data.description = cs.Masked();
    data.connection->Open(cs.ToString());
  } else {
    const std::u16string cs = u"Provider=SQLite;Data Source=" + FromUtf8((folder / "shop.sqlite").string());
    data.description = cs;
    data.connection->Open(cs);
    createSample = true;
  }
  if (!HasSampleTables(*data.connection)) {
    if (!createSample) {
      Raise(errc::kInvalidProcedureCall,
            u"Invalid procedure call or argument: the database " + data.description +
                u" lacks the tables comProduct and comProdDetail; --create-sample creates them");
    }
    CreateSampleTables(*data.connection);
    data.createdSample = true;
  }
  return data;
}

}  // namespace nubra::host
