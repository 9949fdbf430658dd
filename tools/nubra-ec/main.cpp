// nubra-ec: what the EC side holds, and whether its store is sound.
//
//   nubra-ec [show] [--json] [--data-dir DIR]   listed products (fields and picture
//                                               sizes), uploads, every uploaded row as
//                                               it arrived, bill statuses
//   nubra-ec check [--data-dir DIR]             exit 0 when the store is sound, else 1
//                                               with each problem on a line
// The store is the one in DIR, else in the data folder the settings name (EC/DataDir).
// Headings follow the setting UI/Language (else the system locale).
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

int Usage() {
  std::cerr << "usage: nubra-ec [show] [--json] [--data-dir DIR]\n"
               "       nubra-ec check [--data-dir DIR]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string command = "show";
  std::string dir;
  bool json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") return Usage();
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
    nubra::ec::EcStore store(
        dir.empty() ? nubra::ec::EcStore::DefaultFolder() : std::filesystem::path(dir), false);
    if (command == "check") {
      const std::vector<std::string> problems = store.Check();
      for (const std::string& p : problems) std::cout << p << "\n";
      if (!problems.empty()) return 1;
      std::cout << store.Folder().string() << ": sound, " << store.Products().rows.size()
                << " listed products, " << store.Uploads().rows.size() << " uploads, "
                << store.BillStatuses().rows.size() << " bill statuses\n";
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
  }
}
