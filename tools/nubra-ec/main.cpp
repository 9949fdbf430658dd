// nubra-ec: what the EC side holds, and whether its store is sound.
//
//   nubra-ec [show] [--json] [--data-dir DIR]   listed products (fields and picture
//                                               sizes), uploads, every uploaded row as
//                                               it arrived, bill statuses
//   nubra-ec check [--data-dir DIR]             exit 0 when the store is sound, else 1
//                                               with each problem on a line
//   nubra-ec --help                             what each command does, on standard output
// The store is the one in DIR, else in the data folder the settings name (EC/DataDir).
// Headings follow the setting UI/Language (else the system locale).
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "Output.h"
#include "ecserver/store/EcStore.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/core/Translation.h"
#include "platform/os/Translations.h"

namespace {

constexpr const char* kUsage =
    "usage: nubra-ec [show] [--json] [--data-dir DIR]\n"
    "       nubra-ec check [--data-dir DIR]\n"
    "       nubra-ec --help\n";

constexpr const char* kHelp =
    "\nShows what the EC server components have stored, and checks their store.\n"
    "\n"
    "  show          prints four tables: the listed products (their fields and the sizes of\n"
    "                their large and small pictures), the uploads (id, EC kind, arrival,\n"
    "                row count), every uploaded row as it arrived, and the bill statuses\n"
    "                (EC kind, bill, status code, arrival).\n"
    "  show --json   the same four tables as one JSON object.\n"
    "  check         checks the store: the database's integrity, that every listed picture\n"
    "                is there with the size it was received with, that no picture file is\n"
    "                left that no product names, and that no upload left staging folders.\n"
    "                Prints each problem on a line, or a summary when the store is sound.\n"
    "\n"
    "  --data-dir DIR  the store in DIR (ec.sqlite and pictures/); without it, the folder\n"
    "                  the setting EC/DataDir names (app \"nubra\"; environment\n"
    "                  NUBRA_EC_DATADIR), else $XDG_DATA_HOME/nubra/ec, else\n"
    "                  ~/.local/share/nubra/ec; or, when the setting EC/Connection names\n"
    "                  a PostgreSQL database, that database (password EC/ConnectionPassword).\n"
    "\n"
    "Exit status: 0 done (check: the store is sound); 1 the store cannot be read (the\n"
    "reason on standard error) or check found problems; 2 a usage mistake.\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

int Help() {
  std::cout << kUsage << kHelp;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string command = "show";
  std::string dir;
  bool json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") return Help();
    if (args[i] == "--json") {
      json = true;
    } else if (args[i] == "--data-dir" && i + 1 < args.size()) {
      dir = args[++i];
    } else if (i == 0 && (args[i] == "show" || args[i] == "check")) {
      command = args[i];
    } else {
      return Usage();
    }
  }
  if (command == "check" && json) return Usage();
  try {
    // Headings in the user interface language of the EC side's settings.
    nubra::LoadTranslations(nubra::UiLanguage("nubra"));
    nubra::ec::StoreAddress address;
    if (dir.empty()) {
      address = nubra::ec::EcStore::ConfiguredAddress();
    } else {
      address.folder = dir;
    }
    nubra::ec::EcStore store(address, false);
    if (command == "check") {
      const std::vector<std::string> problems = store.Check();
      for (const std::string& p : problems) std::cout << p << "\n";
      if (!problems.empty()) return 1;
      std::cout << (address.connection.empty() ? store.Folder().string() : store.Describe())
                << ": sound, " << store.Products().rows.size() << " listed products, "
                << store.Uploads().rows.size() << " uploads, " << store.BillStatuses().rows.size()
                << " bill statuses\n";
      return 0;
    }
    const std::vector<nubra::ectool::Section> sections = {
        {"products", NUBRA_TR("nubra-ec", "Listed products"), store.Products()},
        {"uploads", NUBRA_TR("nubra-ec", "Uploads"), store.Uploads()},
        {"upload_rows", NUBRA_TR("nubra-ec", "Uploaded rows"), store.UploadRows()},
        {"bill_statuses", NUBRA_TR("nubra-ec", "Bill statuses"), store.BillStatuses()},
    };
    if (json) {
      nubra::ectool::WriteJson(std::cout, sections);
    } else {
      nubra::ectool::WriteText(std::cout, sections);
    }
    return 0;
  } catch (const nubra::ComError& e) {
    std::cerr << "nubra-ec: " << nubra::ToUtf8(e.Description()) << "\n";
    return 1;
  } catch (const std::exception& e) {
    // The store names its files in its own errors; this is the net under anything else
    // (a folder that cannot be read, memory), so that no failure ends in an abort.
    std::cerr << "nubra-ec: " << e.what() << "\n";
    return 1;
  }
}
