#include "listing/PictureFiles.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/forms/PictureProbe.h"
#include "platform/os/Settings.h"

namespace nubra {

void ReadFileBytes(const std::u16string& Path, Variant& Data) {
  const std::string native = ToUtf8(Path);
  struct stat st {};
  if (Path.empty() || ::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    Raise(errc::kFileNotFound);
  std::ifstream in(native, std::ios::binary);
  if (!in) Raise(errc::kPathFileAccessError);
  // The length first, then one read into an array of exactly that size.
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  if (length <= 0) Raise(errc::kSubscriptOutOfRange);
  in.seekg(0, std::ios::beg);
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), length)) Raise(57);
  Data = Variant(ByteArray(std::move(bytes)));
}

int32_t MaxPictureMB() {
  return static_cast<int32_t>(
      Settings().WholeNumber(kMaxPictureSetting, 1, kMostPictureMB, kDefaultMaxPictureMB));
}

void CheckPictureFileSize(const std::u16string& Path) {
  int32_t limit = 0;
  CheckPictureFileSize(Path, limit);
}

void CheckPictureFileSize(const std::u16string& Path, int32_t& limit) {
  struct stat st {};
  if (Path.empty() || ::stat(ToUtf8(Path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (limit <= 0) limit = MaxPictureMB();
  if (static_cast<uint64_t>(st.st_size) <= uint64_t(limit) << 20) return;
  Raise(errc::kInvalidPicture, u"圖檔大小 " + FromUtf8(std::to_string(st.st_size)) +
                                   u" 位元組, 超過上限 " + FromUtf8(std::to_string(limit)) +
                                   u" MB (設定 " + FromUtf8(kMaxPictureSetting) + u")");
}

void CheckPictureContent(const ByteArray& bytes) {
  if (!IsLoadablePictureContent(bytes.Bytes())) Raise(errc::kInvalidPicture);
}

bool SamePicturePath(std::u16string_view a, std::u16string_view b) { return Trim(a) == Trim(b); }

}  // namespace nubra
