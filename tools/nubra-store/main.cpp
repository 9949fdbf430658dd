// nubra-store: look into a record-set file.
//
//   nubra-store show FILE [--csv | --json]   schema and rows (with row states and
//                                            underlying values); JSON by default
//   nubra-store check FILE                   exit 0 when intact, else 1 with the reason
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "Dump.h"
#include "platform/ado/AdoEnums.h"
#include "platform/ado/RecordsetFile.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

namespace {

int Usage() {
  std::cerr << "usage: nubra-store show FILE [--json | --csv]\n"
               "       nubra-store check FILE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") return Usage();
  std::string cmd = args[0];
  bool csv = false;
  std::string file;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--csv")
      csv = true;
    else if (args[i] == "--json")
      csv = false;
    else if (file.empty())
      file = args[i];
    else
      return Usage();
  }
  if (file.empty() || (cmd != "show" && cmd != "check")) return Usage();
  try {
    auto bytes = ADODB::ReadWholeFile(nubra::FromUtf8(file));
    auto contents = ADODB::DecodeRecordsetFile(bytes);
    if (cmd == "check") {
      size_t pending = 0;
      for (const auto& r : contents.rows)
        if (r.status & (ADODB::adRecNew | ADODB::adRecModified | ADODB::adRecDeleted)) ++pending;
      std::cout << file << ": intact, format version " << contents.version << ", "
                << contents.fields.size() << " fields, " << contents.rows.size() << " rows, "
                << pending << " pending\n";
      return 0;
    }
    if (csv)
      nubra::store::WriteCsv(std::cout, contents);
    else
      nubra::store::WriteJson(std::cout, contents);
    return 0;
  } catch (const nubra::ComError& e) {
    std::cerr << file << ": " << nubra::ToUtf8(e.Description()) << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    std::cerr << file << ": not enough memory to read it\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << file << ": " << e.what() << "\n";
    return 1;
  }
}
