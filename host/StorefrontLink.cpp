#include "host/StorefrontLink.h"

#include <QString>

#include "host/HostSettings.h"
#include "platform/core/ComError.h"

namespace nubra::host {

QUrl StorefrontUrl(int16_t kind) {
  QString address = QString::fromStdU16String(StorefrontAddressSetting()).trimmed();
  if (address.isEmpty()) address = QStringLiteral("http://127.0.0.1:8470/");
  QUrl base(address, QUrl::StrictMode);
  const QString scheme = base.scheme().toLower();
  if (!base.isValid() || (scheme != u"http" && scheme != u"https") || base.host().isEmpty()) {
    Raise(errc::kInvalidProcedureCall,
          u"Invalid procedure call or argument: the setting Storefront/Address must be an http "
          u"or https address, not \"" +
              address.toStdU16String() + u"\"");
  }
  // The kind's list lies below the address, also when the address has a path of its own.
  if (!base.path().endsWith(u'/')) base.setPath(base.path() + u'/');
  return base.resolved(QUrl(QStringLiteral("kind/%1/").arg(kind)));
}

}  // namespace nubra::host
