#pragma once
// The settings of remote activation (platform/os/Settings.h), shared by the
// client in the platform library (app "nubra") and the component server (app
// "nubra-comserver"). Keys, each overridden by NUBRA_REMOTE_<NAME>:
//
//   Remote/Port            the component server's TCP port (both sides; default 7411)
//   Remote/Servers         client: server names and their addresses,
//                          "ECSERVER=10.1.2.3:7411, BACKUP=ec2.example" (port optional)
//   Remote/CACertificate   PEM file of the certificate authority both sides trust
//   Remote/Certificate     PEM file of this side's certificate
//   Remote/Key             PEM file of this side's private key (refused when group or
//                          others may read it)
//   Remote/Deadline        client: seconds a creation or call may take (default 30)
//   Remote/AllowedClients  server: the client names (certificate subject alternative
//                          names or common names) it serves, comma separated
//   Remote/Listen          server: the address it listens on (default 0.0.0.0)
//   Remote/ComponentFolder server: the folder whose component files it registers
//                          itself when they are replaced
//   Remote/MaxMessageMB    both: the largest message in MiB (default 1024; uploads with
//                          pictures are large)

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nubra::remote {

inline constexpr uint16_t kDefaultPort = 7411;
inline constexpr char kClientApp[] = "nubra";
inline constexpr char kServerApp[] = "nubra-comserver";

// The value of `key` ("Remote/Port") for `app`, or `fallback`.
std::string Setting(const char* app, std::string_view key, std::string_view fallback = {});

// Where a named server is: "host:port", from Remote/Servers or the name itself
// with the default port. Names compare without regard to letter case.
std::string ServerAddress(std::u16string_view serverName);

uint16_t Port(const char* app);
std::chrono::milliseconds Deadline();
int MaxMessageBytes(const char* app);

// Equality of names (server names, certificate names) without regard to ASCII letter case.
bool SameAsciiName(std::string_view a, std::string_view b);

// A comma-separated list, trimmed, without empty items.
std::vector<std::string> SplitList(std::string_view text);

}  // namespace nubra::remote
