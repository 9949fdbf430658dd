#include "platform/testing/TestPictures.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

namespace nubra::testing {

bool WriteTestPicture(const std::filesystem::path& path, int width, int height, uint32_t rgb,
                      const char* format) {
  QImage img(width, height, QImage::Format_RGB32);
  QColor fill(QRgb(0xff000000u | rgb));
  img.fill(fill);
  {
    QPainter p(&img);
    p.setPen(fill.darker(200));
    p.drawRect(0, 0, width - 1, height - 1);
    p.drawLine(0, 0, width - 1, height - 1);
  }
  return img.save(QString::fromStdString(path.string()), format);
}

}  // namespace nubra::testing
