// Feeds arbitrary bytes to the version-record reader. The first byte picks
// the form: 0 the rest is a version block for VerQueryValueA; 1 the rest is a
// whole file; 2 the rest is the contents of the version section of a small
// well-formed ELF file (with the self-registration section when bit 2 is
// set), so that inputs reach past the ELF headers. A file read must give a
// block whose root record is inside it; no query reads outside the block,
// whole or cut short (AddressSanitizer sees every byte past it).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/os/FileVersion.h"

namespace {

constexpr const char* kTarget = "fuzz_version_record";
using nubra::fuzz::Fail;

// The file the reader is given: a memory file, named through /proc so that
// the reader opens it as any other path (no disk writes between inputs).
struct Scratch {
  int fd = ::memfd_create("fuzz_version_record", 0);
  std::string path = "/proc/self/fd/" + std::to_string(fd);
};
const Scratch& File() {
  static const Scratch scratch;
  if (scratch.fd < 0) Fail(kTarget, "cannot make the memory file");
  return scratch;
}

void Put(std::vector<uint8_t>& out, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// An ELF64 little-endian file with the sections .shstrtab, .nubra_version
// (`version`) and, when `selfReg`, .nubra_selfreg ("OLESelfRegister").
std::vector<uint8_t> ElfWith(const uint8_t* version, size_t n, bool selfReg) {
  const std::string names = std::string("\0.shstrtab\0.nubra_version\0.nubra_selfreg\0", 41);
  const std::string declaration("OLESelfRegister", 16);
  std::vector<uint8_t> f(64);
  const uint8_t ident[] = {0x7f, 'E', 'L', 'F', 2, 1, 1};
  std::memcpy(f.data(), ident, sizeof ident);
  struct Section {
    uint32_t name;
    size_t offset, size;
  };
  std::vector<Section> sections = {{0, 0, 0}};
  auto add = [&](uint32_t name, const void* p, size_t len) {
    sections.push_back({name, f.size(), len});
    f.insert(f.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + len);
  };
  add(1, names.data(), names.size());
  add(11, version, n);
  if (selfReg) add(26, declaration.data(), declaration.size());
  while (f.size() % 8) f.push_back(0);
  const size_t shoff = f.size();
  f.resize(shoff + 64 * sections.size());
  for (size_t i = 0; i < sections.size(); ++i) {
    const size_t h = shoff + 64 * i;
    Put(f, h, sections[i].name, 4);
    Put(f, h + 4, i == 0 ? 0 : (i == 1 ? 3 : 1), 4);  // SHT_STRTAB, SHT_PROGBITS
    Put(f, h + 24, sections[i].offset, 8);
    Put(f, h + 32, sections[i].size, 8);
    Put(f, h + 48, 1, 8);
  }
  Put(f, 16, 3, 2);   // e_type: a shared object
  Put(f, 18, 62, 2);  // e_machine: x86-64
  Put(f, 20, 1, 4);
  Put(f, 40, shoff, 8);
  Put(f, 52, 64, 2);  // e_ehsize
  Put(f, 58, 64, 2);  // e_shentsize
  Put(f, 60, sections.size(), 2);
  Put(f, 62, 1, 2);  // e_shstrndx
  return f;
}

// Queries every key the block may answer, and a few it may not; each answer
// must lie inside the `size` bytes at `block`.
void QueryAll(const uint8_t* block, size_t size) {
  static const char* const kKeys[] = {"\\",
                                      "",
                                      "\\VarFileInfo\\Translation",
                                      "\\varfileinfo\\translation",
                                      "\\StringFileInfo\\040404B0\\OLESelfRegister",
                                      "\\StringFileInfo\\040404B0",
                                      "\\StringFileInfo",
                                      "\\VarFileInfo",
                                      "\\StringFileInfo\\040404B0\\OLESelfRegister\\x",
                                      "\\\\",
                                      "VS_VERSION_INFO"};
  for (const char* key : kKeys) {
    void* value = nullptr;
    uint32_t len = 0;
    if (!nubra::VerQueryValueA(block, key, &value, &len)) continue;
    const auto* p = static_cast<const uint8_t*>(value);
    if (p < block || p > block + size) Fail(kTarget, "an answer outside the block");
    if (std::strcmp(key, "\\") == 0 && (len != 52 || p + 52 > block + size))
      Fail(kTarget, "a root record that is not 52 bytes inside the block");
  }
}

void ReadFile(const std::vector<uint8_t>& bytes) {
  const Scratch& file = File();
  if (::ftruncate(file.fd, 0) != 0 ||
      ::pwrite(file.fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    Fail(kTarget, "cannot write the memory file");
  const char* path = file.path.c_str();
  uint32_t handle = 7;
  const uint32_t size = nubra::GetFileVersionInfoSizeA(path, &handle);
  if (handle != 0) Fail(kTarget, "the handle was not set to 0");
  if (size == 0) return;
  auto block = std::make_unique<uint8_t[]>(size);
  if (!nubra::GetFileVersionInfoA(path, 0, size, block.get()))
    Fail(kTarget, "a file with a size has no block");
  void* root = nullptr;
  uint32_t len = 0;
  if (!nubra::VerQueryValueA(block.get(), "\\", &root, &len) || len != 52)
    Fail(kTarget, "a block read from a file has no root record");
  QueryAll(block.get(), size);
  // Cut short, the block is read only within what it holds.
  const uint32_t cut = size / 2;
  auto half = std::make_unique<uint8_t[]>(cut ? cut : 1);
  if (nubra::GetFileVersionInfoA(path, 0, cut, half.get())) QueryAll(half.get(), cut);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto in = nubra::fuzz::SplitFirst(data, size);
  if (size == 0) return 0;
  switch (in.selector % 3) {
    case 0: {
      // Exactly the bytes given, so that a read past them is caught. A block
      // states its own length: one longer than the bytes is cut to them.
      const size_t n = std::min<size_t>(in.size, 0xFFFF);
      if (n < 2) break;
      auto block = std::make_unique<uint8_t[]>(n);
      std::memcpy(block.get(), in.data, n);
      if (static_cast<size_t>(block[0] | (block[1] << 8)) > n) {
        block[0] = static_cast<uint8_t>(n);
        block[1] = static_cast<uint8_t>(n >> 8);
      }
      QueryAll(block.get(), n);
      break;
    }
    case 1:
      ReadFile(std::vector<uint8_t>(in.data, in.data + in.size));
      break;
    default:
      ReadFile(ElfWith(in.data, in.size, in.selector & 4));
      break;
  }
  return 0;
}
