/*
 * Builds the text of error 462 by matching gRPC's status text against known phrases and answering
 * with a cause and the setting to look at. Both public functions begin with the standard text;
 * UnreachableDescription then goes through Reason, where the first matching group of phrases wins,
 * while RefusedDescription quotes the reason it is given.
 */
#include "platform/automation/remote/RemoteReasons.h"

#include <algorithm>
#include <cctype>

#include "platform/automation/remote/RemoteSettings.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

namespace nubra::remote {

namespace {

bool Has(const std::string& text, std::initializer_list<const char*> parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](const char* p) { return text.find(p) != std::string::npos; });
}

std::u16string File(const char* key) {
  return FromUtf8(Setting(kClientApp, key)) + u" (" + FromUtf8(key) + u")";
}

std::u16string Reason(const Unreachable& where, std::string_view why) {
  const std::u16string server = u"the server " + where.server;
  const std::u16string address = FromUtf8(where.address);
  std::string text(why);
  // The phrases below are in lower case and Has compares exactly, so the text is lowered first.
  // The lambda takes an unsigned char because tolower is undefined for the negative value a byte
  // above 0x7F may have.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // An empty text matches no phrase and would end as an empty reason, so it is taken first. The
  // division drops part seconds: 30000 ms reads as 30, 1500 ms as 1.
  if (text.empty())
    return u"no answer from " + server + u" at " + address + u" within " +
           FromUtf8(std::to_string(where.deadline.count() / 1000)) +
           u" seconds (Remote/Deadline): the machine is down, or a firewall drops the "
           u"connection";
  if (Has(text, {"dns resolution failed", "domain name not found", "name or service not known",
                 "could not resolve", "no address"}))
    return u"the host name of " + server + u" (" + address +
           u") is not resolved: give its address in Remote/Servers (\"" + where.server +
           u"=10.1.2.3\"), or have the name service know it";
  // Stands before the authority test: "certificate verify failed: hostname mismatch" matches both,
  // and the name is the more exact cause.
  if (Has(text, {"not in peer certificate", "peer name", "hostname mismatch"}))
    return u"the certificate of the server at " + address + u" does not carry the name " +
           where.server + u": make the server's certificate for that name (subjectAltName DNS:" +
           where.server + u"), or use the name it carries in Remote/Servers";
  if (Has(text, {"certificate_verify_failed", "certificate verify failed"}))
    return u"the certificate of " + server + u" at " + address +
           u" is not from the authority this host trusts, " + File("Remote/CACertificate") +
           u": give the host the site's authority certificate";
  // Stands after the certificate tests, since a text can hold both "failed to connect" and
  // "certificate verify failed"; tested earlier, this would blame the port.
  if (Has(text, {"connection refused", "failed to connect", "connect failed", "unreachable",
                 "timed out", "timeout"}))
    return u"nothing listens at " + address + u" (" + server +
           u"): start nubra-comserver there, or correct Remote/Servers and Remote/Port";
  // Quotes `why`, not the lowered copy, so gRPC's own spelling is kept.
  return server + u" at " + address + u": " + FromUtf8(why);
}

}  // namespace

std::u16string UnreachableDescription(const Unreachable& where, std::string_view why) {
  return StandardErrorText(errc::kRemoteServerUnavailable) + u": " + Reason(where, why);
}

std::u16string RefusedDescription(const Unreachable& where, std::string_view why) {
  return StandardErrorText(errc::kRemoteServerUnavailable) + u": the server " + where.server +
         u" at " + FromUtf8(where.address) + u" refused this host's certificate " +
         File("Remote/Certificate") + u": " + FromUtf8(why) +
         u"; it must be issued by the authority the server trusts (its Remote/CACertificate)";
}

}  // namespace nubra::remote
