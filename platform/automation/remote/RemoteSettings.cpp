#include "platform/automation/remote/RemoteSettings.h"

#include <cctype>
#include <cstdlib>

#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/os/Settings.h"

namespace nubra::remote {

namespace {

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

long Number(const char* app, std::string_view key, long fallback, long min, long max) {
  std::string text = Setting(app, key);
  if (text.empty()) return fallback;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v < min || v > max)
    Raise(errc::kInvalidProcedureCall, u"The setting " + FromUtf8(key) + u" is no number from " +
                                           FromUtf8(std::to_string(min)) + u" to " +
                                           FromUtf8(std::to_string(max)) + u": " + FromUtf8(text));
  return v;
}

}  // namespace

std::string Setting(const char* app, std::string_view key, std::string_view fallback) {
  return ToUtf8(Settings(app).Value(key, FromUtf8(fallback)));
}

bool SameAsciiName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> items;
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view item = TrimView(text.substr(0, comma));
    if (!item.empty()) items.emplace_back(item);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return items;
}

std::string ServerAddress(std::u16string_view serverName) {
  const std::string name = ToUtf8(serverName);
  std::string address = name;
  for (const std::string& entry : SplitList(Setting(kClientApp, "Remote/Servers"))) {
    size_t eq = entry.find('=');
    if (eq != std::string::npos &&
        SameAsciiName(TrimView(std::string_view(entry).substr(0, eq)), name)) {
      address = std::string(TrimView(std::string_view(entry).substr(eq + 1)));
      break;
    }
  }
  // A bracketed IPv6 address or a host without a colon takes the default port.
  const size_t colon = address.rfind(':');
  const bool hasPort = colon != std::string::npos &&
                       address.find(']', colon) == std::string::npos &&
                       (address.front() == '[' || address.find(':') == colon);
  if (!hasPort) address += ":" + std::to_string(Port(kClientApp));
  return address;
}

uint16_t Port(const char* app) {
  return static_cast<uint16_t>(Number(app, "Remote/Port", kDefaultPort, 0, 65535));
}

std::chrono::milliseconds Deadline() {
  return std::chrono::seconds(Number(kClientApp, "Remote/Deadline", 30, 1, 86400));
}

int MaxMessageBytes(const char* app) {
  return static_cast<int>(Number(app, "Remote/MaxMessageMB", 1024, 1, 2047) * 1024 * 1024);
}

}  // namespace nubra::remote
