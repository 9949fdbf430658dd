#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "platform/ado/Recordset.h"
#include "platform/ado/RecordsetFile.h"
#include "platform/core/Text.h"
#include "platform/testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace ADODB;
using nubra::Variant;

using Outcome = nubra::testing::CommandOutcome;

// Runs the tool; `timeout` turns a hang into a failure rather than a stuck test.
Outcome Store(const std::string& args) {
  return nubra::testing::CaptureCommand("timeout 60 " + std::string(NUBRA_STORE_PATH) + " " + args);
}

// A small listing with a row in each state.
fs::path Listing(const nubra::testing::TempDir& dir) {
  auto rs = nubra::MakeRef<Recordset>();
  rs->AppendField(u"產品編號", adVarChar, 20);
  rs->AppendField(u"售價", adDouble);
  rs->AppendField(u"大圖示", adVarChar, 128, adFldIsNullable);
  rs->AppendField(u"異動日期", adDate);
  rs->AppendField(u"Graphic1", adLongVarBinary, -1, adFldIsNullable);
  rs->Open(Variant::Missing(), Variant::Missing(), adOpenStatic, adLockBatchOptimistic);
  auto add = [&](const char16_t* id, double price, Variant pic) {
    rs->AddNew(
        nubra::MakeArray({Variant(0), Variant(1), Variant(2), Variant(3), Variant(4)}),
        nubra::MakeArray({Variant(id), Variant(price), std::move(pic), Variant::Date(45292.5),
                          nubra::MakeArray({Variant(uint8_t{'h'}), Variant(uint8_t{'i'})})}));
  };
  add(u"A1", 10, Variant(u"a,\"b\".jpg"));
  add(u"A2", 20, Variant::Null());
  add(u"A3", 30, Variant(u"c.jpg"));
  rs->UpdateBatch();
  rs->MoveFirst();
  rs->SetFieldValue(1, Variant(11.5));  // A1 modified
  rs->Update();
  rs->MoveNext();
  rs->Delete();  // A2 deleted
  add(u"N1", 99, Variant::Null());
  fs::path file = dir / "ProdList.dat";
  rs->Save(Variant(nubra::FromUtf8(file.string())));
  return file;
}

TEST(NubraStore, ShowsSchemaRowStatesAndUnderlyingValuesAsJson) {
  nubra::testing::TempDir dir;
  auto file = Listing(dir);
  Outcome r = Store("show " + file.string());
  ASSERT_EQ(r.status, 0) << r.out;
  const char* expected[] = {
      R"({"name": "產品編號", "type": 200, "typeName": "adVarChar", "definedSize": 20)",
      R"("nullable": true)",
      R"("state": "modified",)",
      R"("values": {"產品編號": "A1", "售價": 11.5, "大圖示": "a,\"b\".jpg", "異動日期": "2024-01-01T12:00:00", "Graphic1": "base64:aGk="})",
      R"("underlying": {"產品編號": "A1", "售價": 10,)",
      R"("state": "deleted",)",
      R"("values": {"產品編號": "A2", "售價": 20, "大圖示": null,)",
      R"("state": "unchanged",)",
      R"("state": "new",)",
  };
  for (const char* e : expected) EXPECT_NE(r.out.find(e), std::string::npos) << e << "\n" << r.out;
}

TEST(NubraStore, ShowsCsvWithAnUnderlyingLinePerChangedRow) {
  nubra::testing::TempDir dir;
  auto file = Listing(dir);
  Outcome r = Store("show --csv " + file.string());
  ASSERT_EQ(r.status, 0) << r.out;
  const char* lines[] = {
      "row,state,values,產品編號,售價,大圖示,異動日期,Graphic1\r\n",
      "1,modified,current,A1,11.5,\"a,\"\"b\"\".jpg\",2024-01-01T12:00:00,base64:aGk=\r\n",
      "1,modified,underlying,A1,10,",
      "2,deleted,current,A2,20,,",
      "3,unchanged,current,A3,30,c.jpg,",
      "4,new,current,N1,99,,",
  };
  for (const char* l : lines) EXPECT_NE(r.out.find(l), std::string::npos) << l << "\n" << r.out;
  EXPECT_EQ(r.out.find("3,unchanged,underlying"), std::string::npos);
}

TEST(NubraStore, CheckSaysWhatIsWrong) {
  nubra::testing::TempDir dir;
  auto file = Listing(dir);
  Outcome ok = Store("check " + file.string());
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_NE(ok.out.find("intact, format version 1, 5 fields, 4 rows, 3 pending"), std::string::npos)
      << ok.out;
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(60);
    f.put('\x7f');
  }
  Outcome bad = Store("check " + file.string());
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("checksum mismatch"), std::string::npos) << bad.out;
  Outcome missing = Store("check " + (dir / "none.dat").string());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("File could not be opened."), std::string::npos) << missing.out;
  EXPECT_EQ(Store("show").status, 2);
  EXPECT_EQ(Store("frob " + file.string()).status, 2);
}

// A record-set file header (layout in RecordsetFile.h) that gives the body `length` bytes.
std::string Header(uint64_t length) {
  std::string h("NubraRS\x1a", 8);
  const uint16_t version = kRecordsetFileVersion, flags = 0;
  const uint32_t bodyCrc = 0;
  h.append(reinterpret_cast<const char*>(&version), 2);
  h.append(reinterpret_cast<const char*>(&flags), 2);
  h.append(reinterpret_cast<const char*>(&length), 8);
  h.append(reinterpret_cast<const char*>(&bodyCrc), 4);
  const uint32_t headerCrc =
      Crc32c(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(h.data()), h.size()));
  h.append(reinterpret_cast<const char*>(&headerCrc), 4);
  return h;
}

// A file that starts with `head` and is `size` bytes long, the rest a hole that
// uses no disk blocks.
fs::path SparseFile(const fs::path& path, const std::string& head, off_t size) {
  std::ofstream(path, std::ios::binary) << head;
  EXPECT_EQ(::truncate(path.c_str(), size), 0) << path;
  return path;
}

// Files that are no record-set file, or none that can be read: refused at
// once (a FIFO without blocking, a huge sparse file without reading it), each
// with the reason, never an abort.
TEST(NubraStore, RefusesWhatIsNoReadableFileAndSaysWhy) {
  nubra::testing::TempDir dir;
  const fs::path fifo = dir / "pipe.dat";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // 1 TiB with a sound header: a record-set file, but larger than memory.
  const fs::path sparse =
      SparseFile(dir / "huge.dat", Header((uint64_t{1} << 40) - 28), off_t{1} << 40);
  const struct {
    std::string file, reason;
  } cases[] = {
      {(dir / "none.dat").string(), "The file does not exist."},
      {dir.Path().string(), "It is a folder, not a file."},
      {fifo.string(), "It is a FIFO (named pipe), not a regular file."},
      {"/dev/zero", "It is a character device, not a regular file."},
      {(dir / "none" / "x.dat").string(), "The file does not exist."},
      {sparse.string(), "1099511627776 bytes, more than this machine's memory can hold."},
  };
  for (const auto& c : cases) {
    for (const char* cmd : {"check ", "show "}) {
      Outcome o = Store(std::string(cmd) + c.file);
      EXPECT_EQ(o.status, 1) << cmd << c.file << "\n" << o.out;
      EXPECT_EQ(o.out.rfind(c.file + ": File could not be opened. ", 0), 0u) << o.out;
      EXPECT_NE(o.out.find(c.reason), std::string::npos) << o.out;
    }
  }
}

// The header is read first: a file it shows to be no record-set file, or one
// longer or shorter than the header says, is refused from its first 28 bytes
// however large the file is. The 4 GiB file is read with an address-space
// limit of 1 GiB (not under AddressSanitizer, whose shadow memory needs more),
// the 1 TiB ones are beyond this machine's memory: reading any of them whole
// would fail with the memory's reason instead.
TEST(NubraStore, RefusesFromTheHeaderWithoutReadingTheFile) {
  nubra::testing::TempDir dir;
  std::string damagedHeader = Header(100);
  damagedHeader[12] ^= 1;  // the length, after the header's checksum was taken
  const struct {
    fs::path file;
    std::string reason;
  } cases[] = {
      {SparseFile(dir / "zeros-4g.dat", "", off_t{4} << 30), "damaged: not a record-set file."},
      {SparseFile(dir / "zeros-1t.dat", "", off_t{1} << 40), "damaged: not a record-set file."},
      {SparseFile(dir / "text.dat", "[EC]\nDataDir=/srv/ec\n", off_t{1} << 40),
       "damaged: not a record-set file."},
      {SparseFile(dir / "bad-header.dat", damagedHeader, off_t{1} << 40),
       "damaged: header checksum mismatch."},
      {SparseFile(dir / "longer.dat", Header(100), off_t{1} << 40),
       "damaged: its header gives a body of 100 bytes, but 1099511627748 follow it "
       "(extra bytes at the end)."},
      {SparseFile(dir / "shorter.dat", Header(uint64_t{1} << 40), 4096),
       "damaged: its header gives a body of 1099511627776 bytes, but 4068 follow it (truncated)."},
      {SparseFile(dir / "short.dat", "NubraRS", 7), "damaged: too short for a record-set file."},
  };
#if defined(__SANITIZE_ADDRESS__)
  const std::string limit;
#else
  const std::string limit = "ulimit -v 1048576 && ";
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    for (const char* cmd : {"check ", "show "}) {
      Outcome o = nubra::testing::CaptureCommand(limit + "timeout 60 " + NUBRA_STORE_PATH + " " +
                                                 cmd + c.file.string());
      EXPECT_EQ(o.status, 1) << o.out;
      EXPECT_EQ(o.out, c.file.string() + ": File could not be opened. The record-set file is " +
                           c.reason + "\n");
    }
  }
}

// --help answers on standard output with exit status 0 and says what each
// command does; a usage mistake still exits 2 with the usage on standard error.
TEST(NubraStore, HelpSaysWhatEachCommandDoes) {
  for (const char* args : {"--help", "-h", "help", "show --help"}) {
    SCOPED_TRACE(args);
    // Standard error is dropped: what is captured came on standard output.
    Outcome o = nubra::testing::CaptureCommand("{ " + std::string(NUBRA_STORE_PATH) + " " + args +
                                               " 2>/dev/null; }");
    EXPECT_EQ(o.status, 0);
    for (const char* text :
         {"usage: nubra-store show FILE", "show FILE [--json]  prints the file as JSON",
          "show FILE --csv     the same as CSV", "check FILE          checks the header",
          "Exit status: 0 done"})
      EXPECT_NE(o.out.find(text), std::string::npos) << text << "\n" << o.out;
  }
  Outcome wrong =
      nubra::testing::CaptureCommand("{ " + std::string(NUBRA_STORE_PATH) + " show 2>/dev/null; }");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.out, "");
}

}  // namespace
