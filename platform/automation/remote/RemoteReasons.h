#pragma once
// Why a component server cannot be reached, for the description of error 462:
// the standard text, then the reason, naming the server, its address and the
// settings (app "nubra") to look at. The reason comes from gRPC's status text:
//
//   not resolved   the host name has no address
//   not listening  nothing accepts connections at the address (or no answer)
//   name           the server's certificate does not carry the server's name
//   authority      the server's certificate is not from the host's authority
//   refused        the server refused the host's certificate (RefusedDescription)
//
// Anything else keeps gRPC's own text after the standard one.

#include <chrono>
#include <string>
#include <string_view>

namespace nubra::remote {

struct Unreachable {
  std::u16string server;  // the name the host used, "ECSERVER"
  std::string address;    // where it dialled, "10.1.2.3:7411"
  std::chrono::milliseconds deadline;
};

// The description of 462 for `where`, from gRPC's status text `why` (empty:
// no answer within the deadline).
std::u16string UnreachableDescription(const Unreachable& where, std::string_view why);

// The description of 462 when the server refused the host's certificate with
// the reason `why` it gave.
std::u16string RefusedDescription(const Unreachable& where, std::string_view why);

}  // namespace nubra::remote
