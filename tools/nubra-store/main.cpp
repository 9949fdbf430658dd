// nubra-store: look into a record-set file.
//
//   nubra-store show FILE [--csv | --json]   schema and rows (with row states and
//                                            underlying values); JSON by default
//   nubra-store check FILE                   exit 0 when intact, else 1 with the reason
//   nubra-store --help                       what each command does, on standard output
// A file is refused from its header when that shows it to be none (HeaderFirst.h).
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "Dump.h"
#include "HeaderFirst.h"
#include "platform/ado/AdoEnums.h"
#include "platform/ado/RecordsetFile.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

namespace {

constexpr const char* kUsage =
    "usage: nubra-store show FILE [--json | --csv]\n"
    "       nubra-store check FILE\n"
    "       nubra-store --help\n";

constexpr const char* kHelp =
    "\nLooks into a record-set file: what a record set saves (ProdList.dat and the like).\n"
    "\n"
    "  show FILE [--json]  prints the file as JSON: its fields (name, type, defined size,\n"
    "                      nullable) and every row with its state (new, modified, deleted,\n"
    "                      unchanged, +conflict), its values, and for a changed row the\n"
    "                      values it had when it was read (underlying). Binary values are\n"
    "                      \"base64:...\", dates ISO 8601.\n"
    "  show FILE --csv     the same as CSV: a line of field names, a line per row and, after\n"
    "                      each changed row, a line of its underlying values.\n"
    "  check FILE          checks the header, the checksums and the structure and prints\n"
    "                      \"FILE: intact, format version V, F fields, R rows, P pending\"\n"
    "                      (P rows whose changes are not committed yet).\n"
    "\n"
    "Exit status: 0 done; 1 the file cannot be read or is damaged (the reason on standard\n"
    "error); 2 a usage mistake. A file that is no record-set file is refused from its\n"
    "first 28 bytes, without reading the rest.\n";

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
  if (args.empty()) return Usage();
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") return Help();
  if (args[0] == "help") return Help();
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
    auto bytes = nubra::store::ReadRecordsetFileHeaderFirst(file);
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
