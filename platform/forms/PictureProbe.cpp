#include "platform/forms/PictureProbe.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "platform/forms/App.h"

namespace nubra {

bool IsLoadablePictureContent(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return false;
  EnsureGuiApplication();  // the image format plug-ins
  // A view of the caller's bytes: no copy of the file.
  QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&view);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.format();
  return format == "bmp" || format == "jpeg" || format == "jpg" || format == "gif" ||
         format == "ico";
}

}  // namespace nubra
