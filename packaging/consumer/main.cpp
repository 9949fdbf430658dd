// Uses the installed library the way a host does: a SQLite connection, SQL
// literals and a lookup from the library's helpers, a record set read back.
// Prints what it checked and exits with 1 on the first value that is wrong.
//
// usage: nubra-consumer FOLDER   (an empty folder for the database file)

#include <cstdio>
#include <string>

#include "common/ECUse_sql.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

namespace {

int failures = 0;

void Expect(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "WRONG", what);
  if (!ok) ++failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: nubra-consumer FOLDER\n");
    return 2;
  }
  try {
    const std::u16string name = nubra::FromUtf8("鉛筆 'HB'");
    auto conn = nubra::MakeRef<ADODB::Connection>();
    conn->Open(u"Provider=SQLite;Data Source=" + nubra::FromUtf8(argv[1]) + u"/consumer.db");
    conn->Execute(u"CREATE TABLE comProduct (id TEXT PRIMARY KEY, name TEXT, price REAL)");
    conn->Execute(u"INSERT INTO comProduct VALUES ('A1', " + nubra::SQLString(name) + u", 12.5)");

    nubra::Variant c(conn);
    nubra::Variant found = nubra::SQLLookup(
        c, u"SELECT name FROM comProduct WHERE id = " + nubra::SQLString(u"A1"), nubra::Variant(),
        true);
    Expect(found.VarType() == nubra::vbString && found.AsString() == name,
           "SQLLookup returns the text SQLString wrote");

    auto rs = nubra::MakeRef<ADODB::Recordset>();
    rs->SetCursorLocation(ADODB::adUseClient);
    rs->Open(nubra::Variant(std::u16string(u"SELECT id, price FROM comProduct")), c,
             ADODB::adOpenStatic, ADODB::adLockReadOnly, ADODB::adCmdText);
    Expect(rs->RecordCount() == 1, "the record set holds the one row");
    Expect(rs->FieldValue(1).AsDouble() == 12.5, "the price reads back as 12.5");
    rs->Close();
    conn->Close();
  } catch (const nubra::ComError& e) {
    std::printf("error %d: %s\n", e.Number(), nubra::ToUtf8(e.Description()).c_str());
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
