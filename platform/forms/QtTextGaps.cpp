#include "platform/forms/QtTextGaps.h"

#include <QtGlobal>

namespace nubra {

const std::vector<std::pair<const char*, const char*>>& QtTextGaps() {
  // The file dialog's type column (QAbstractFileIconProvider::type).
  static const std::vector<std::pair<const char*, const char*>> kGaps = {
      {"QAbstractFileIconProvider", QT_TRANSLATE_NOOP("QAbstractFileIconProvider", "Folder")},
      {"QAbstractFileIconProvider", QT_TRANSLATE_NOOP("QAbstractFileIconProvider", "Drive")},
      {"QAbstractFileIconProvider", QT_TRANSLATE_NOOP("QAbstractFileIconProvider", "Unknown")},
  };
  return kGaps;
}

}  // namespace nubra
