#pragma once
// The storefront's address that the main window opens in the browser: the setting
// Storefront/Address (app "nubra-host"; empty or absent: http://127.0.0.1:8470/, where
// nubra-storefront listens by default) followed by the list of the chosen EC kind
// ("kind/<kind>/"). An address that is not an http or https URL with a host raises 5
// naming the setting.

#include <QUrl>
#include <cstdint>

namespace nubra::host {

QUrl StorefrontUrl(int16_t kind);

}  // namespace nubra::host
