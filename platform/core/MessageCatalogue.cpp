#include "platform/core/MessageCatalogue.h"

#include <algorithm>
#include <string_view>

#include "platform/core/Text.h"
#include "platform/core/Translation.h"

namespace nubra {

namespace {

// Every entry is a description exactly as the code that raises it builds it, with %1, %2 ...
// where it inserts a value. Exact entries need only be marked (the translator finds them by
// their text); templates are also matched here.
const char* const kEntries[] = {
    // The data-access layer's own texts (platform/ado).
    NUBRA_TR_NOOP("Errors", "Provider cannot be found. It may not be properly installed."),
    NUBRA_TR_NOOP("Errors", "Object is already in collection. Cannot append."),
    NUBRA_TR_NOOP("Errors", "A given HROW referred to a hard- or soft-deleted row."),
    NUBRA_TR_NOOP("Errors", "Rowset does not support fetching backward."),
    NUBRA_TR_NOOP("Errors", "Multiple-step operation generated errors. Check each status value."),
    NUBRA_TR_NOOP("Errors", "Operation has been cancelled by the user."),
    NUBRA_TR_NOOP("Errors",
                  "Row cannot be located for updating. Some values may have been changed since "
                  "it was last read."),
    NUBRA_TR_NOOP("Errors",
                  "Key value for this row was changed or deleted at the data store. The row no "
                  "longer exists."),
    NUBRA_TR_NOOP("Errors", "Insufficient key column information for updating or refreshing."),
    NUBRA_TR_NOOP("Errors", "File could not be opened. The record-set file is damaged: %1."),
    NUBRA_TR_NOOP("Errors", "File could not be opened. %1."),
    // Windows and the automation runtime (platform/forms, platform/automation, platform/core).
    NUBRA_TR_NOOP("Errors", "Control '%1' not found"),
    NUBRA_TR_NOOP("Errors", "Invalid class string. Looking for: '%1'"),
    NUBRA_TR_NOOP("Errors", "There is already a control with the name '%1'"),
    NUBRA_TR_NOOP("Errors", "Automation error: %1"),
    NUBRA_TR_NOOP("Errors", "Internal error: %1"),
    NUBRA_TR_NOOP("Errors", "Unknown code page %1"),
    // Settings (platform/os/Settings.cpp).
    NUBRA_TR_NOOP("Errors", "The settings file %1 cannot be read"),
    NUBRA_TR_NOOP("Errors", "The settings file %1 cannot be written"),
    NUBRA_TR_NOOP("Errors", "The settings file %1 is not a regular file"),
    NUBRA_TR_NOOP("Errors", "The settings file %1 is not a valid settings (INI) file"),
    NUBRA_TR_NOOP("Errors",
                  "The settings file %1 holds the secret %2 but group or others can read it; "
                  "make it readable by its owner only (chmod 600)."),
    NUBRA_TR_NOOP("Errors", "The settings folder %1 cannot be created"),
    NUBRA_TR_NOOP("Errors", "The settings file %1 is not a valid settings (INI) file: line %2 %3"),
    NUBRA_TR_NOOP("Errors",
                  "The settings file %1 is not a valid settings (INI) file: it starts with a "
                  "byte-order mark (save it as UTF-8 without one)"),
    NUBRA_TR_NOOP(
        "Errors",
        "The settings file %1 holds %2 bytes, more than %3 that a settings file may hold"),
    NUBRA_TR_NOOP("Errors", "holds a NUL byte (binary data, not text)"),
    NUBRA_TR_NOOP("Errors", "holds the control character %1 (binary data, not text)"),
    NUBRA_TR_NOOP("Errors", "opens a [section] without closing it"),
    NUBRA_TR_NOOP("Errors", "is no key=value pair (a comment starts with ;)"),
    NUBRA_TR_NOOP("Errors", "is neither a [section], a key=value pair, a ; comment nor blank"),
    NUBRA_TR_NOOP("Errors", "has no key before its ="),
    NUBRA_TR_NOOP("Errors", "is not UTF-8 text"),
    // Remote activation (platform/automation/remote, ecserver/comserver).
    NUBRA_TR_NOOP("Errors", "The component server %1 refused this client: %2"),
    NUBRA_TR_NOOP("Errors",
                  "An object of class %1 cannot be passed to the component server %2: only "
                  "record sets cross by value"),
    NUBRA_TR_NOOP("Errors",
                  "The component server %1 did not answer the call of %2 within %3 seconds"),
    NUBRA_TR_NOOP("Errors", "The component server %1 refused the call of %2: %3"),
    NUBRA_TR_NOOP("Errors",
                  "The component server %1 refused the call of %2 as too large "
                  "(Remote/MaxMessageMB): %3"),
    NUBRA_TR_NOOP("Errors",
                  "The connection to the component server %1 was lost during the call of %2"),
    NUBRA_TR_NOOP("Errors", "The setting %1 is no number from %2 to %3: %4"),
    NUBRA_TR_NOOP("Errors", "The setting %1 names no file; remote activation needs it"),
    NUBRA_TR_NOOP("Errors", "The file %1 of the setting %2 does not exist"),
    NUBRA_TR_NOOP("Errors",
                  "The private key file %1 may be read by group or others; allow its owner only "
                  "(chmod 600)"),
    NUBRA_TR_NOOP("Errors", "The file %1 cannot be read"),
    NUBRA_TR_NOOP("Errors", "The object invoked has disconnected from its clients"),
    NUBRA_TR_NOOP("Errors", "An object reference cannot be passed to the component server"),
    // Why a component server cannot be reached (462) and the host's certificate, key and
    // settings faults (platform/automation/remote).
    NUBRA_TR_NOOP("Errors", "The remote server machine does not exist or is unavailable: %1"),
    NUBRA_TR_NOOP("Errors",
                  "no answer from the server %1 at %2 within %3 seconds (Remote/Deadline): the "
                  "machine is down, or a firewall drops the connection"),
    NUBRA_TR_NOOP("Errors",
                  "the host name of the server %1 (%2) is not resolved: give its address in "
                  "Remote/Servers (\"%1=10.1.2.3\"), or have the name service know it"),
    NUBRA_TR_NOOP("Errors",
                  "the certificate of the server at %1 does not carry the name %2: make the "
                  "server's certificate for that name (subjectAltName DNS:%2), or use the name it "
                  "carries in Remote/Servers"),
    NUBRA_TR_NOOP("Errors",
                  "the certificate of the server %1 at %2 is not from the authority this host "
                  "trusts, %3 (Remote/CACertificate): give the host the site's authority "
                  "certificate"),
    NUBRA_TR_NOOP("Errors",
                  "nothing listens at %1 (the server %2): start nubra-comserver there, or correct "
                  "Remote/Servers and Remote/Port"),
    NUBRA_TR_NOOP("Errors", "the server %1 at %2: %3"),
    NUBRA_TR_NOOP("Errors",
                  "the server %1 at %2 refused this host's certificate %3 (Remote/Certificate): "
                  "%4; it must be issued by the authority the server trusts (its "
                  "Remote/CACertificate)"),
    NUBRA_TR_NOOP("Errors", "the connection to the server %1 was lost at each try of the creation"),
    NUBRA_TR_NOOP("Errors", "The file %1 of the setting %2 is no file"),
    NUBRA_TR_NOOP("Errors",
                  "The file %1 of the setting %2 cannot be read by this user, %3: %4; it must "
                  "belong to that user, with mode 600"),
    NUBRA_TR_NOOP("Errors",
                  "The file %1 of the setting %2 cannot be read by this user, %3: %4; that user "
                  "must be able to read it and enter its folders"),
    NUBRA_TR_NOOP("Errors", "The file %1 of the setting %2 cannot be read: %3"),
    NUBRA_TR_NOOP("Errors", "The file %1 of the setting %2 holds no readable PEM certificate (%3)"),
    NUBRA_TR_NOOP("Errors",
                  "The file %1 of the setting %2 holds no readable unencrypted PEM private key "
                  "(%3)"),
    NUBRA_TR_NOOP("Errors",
                  "The file %1 of the setting %2 is the key of another certificate than %3 (%4); "
                  "give the key made with that certificate"),
    NUBRA_TR_NOOP("Errors", "nothing PEM in it"),
    // The component server's reasons for refusing a host, which the host shows after its own
    // text (ecserver/comserver).
    NUBRA_TR_NOOP("Errors", "it presented no readable certificate"),
    NUBRA_TR_NOOP("Errors", "its certificate does not verify against the server's authority: %1"),
    NUBRA_TR_NOOP("Errors", "the client presented no certificate name"),
    NUBRA_TR_NOOP("Errors", "its certificate names %1, which Remote/AllowedClients does not list"),
    NUBRA_TR_NOOP("Errors", "the request did not arrive whole (larger than Remote/MaxMessageMB?)"),
    // The TLS library's reasons that end the texts above.
    NUBRA_TR_NOOP("Errors", "unable to get local issuer certificate"),
    NUBRA_TR_NOOP("Errors", "certificate has expired"),
    NUBRA_TR_NOOP("Errors", "certificate is not yet valid"),
    NUBRA_TR_NOOP("Errors", "bad base64 decode"),
    NUBRA_TR_NOOP("Errors", "unsupported"),
    // The EC server components' credentials and arguments (ecserver/components).
    NUBRA_TR_NOOP("Errors",
                  "The EC server has no credentials for kind 0: set EC/Kind0User and "
                  "EC/Kind0Password in its settings."),
    NUBRA_TR_NOOP("Errors", "The EC server refused the user name or password."),
    NUBRA_TR_NOOP("Errors", "OnTable expects the upload record set."),
    NUBRA_TR_NOOP("Errors", "Message expects a bill identifier."),
    NUBRA_TR_NOOP("Errors", "Message expects a status code."),
    // The EC side's refusals of an upload (ecserver/store/UploadRows.cpp, UploadChecks.cpp):
    // the row and field, then the reason, which is translated in turn.
    NUBRA_TR_NOOP("Errors", "Upload row %1, field %2: %3"),
    NUBRA_TR_NOOP("Errors", "The upload lacks the field %1."),
    NUBRA_TR_NOOP("Errors", "The upload's field %1 has the wrong type (%2)."),
    NUBRA_TR_NOOP("Errors", "The upload record set is closed."),
    NUBRA_TR_NOOP("Errors", "the value cannot be read (%1)."),
    NUBRA_TR_NOOP("Errors", "it must be True or False, not Null."),
    NUBRA_TR_NOOP("Errors", "the product number is empty."),
    NUBRA_TR_NOOP("Errors",
                  "the picture %1 is not a plain file name (no folder, \"/\", \"\\\" or \"..\")."),
    NUBRA_TR_NOOP("Errors", "the picture has a name but no bytes."),
    NUBRA_TR_NOOP("Errors", "the picture has bytes but no name."),
    NUBRA_TR_NOOP("Errors", "the value %1 is not a finite number."),
    NUBRA_TR_NOOP("Errors", "the value %1 is negative."),
    NUBRA_TR_NOOP("Errors", "the promotion ends (%1) before it starts (%2)."),
    NUBRA_TR_NOOP("Errors",
                  "the picture \"%1\" has %2 bytes, more than the %3 MB (%4 bytes) that the "
                  "setting EC/MaxPictureMB allows."),
    // The host's display settings and its link to the storefront (host/).
    NUBRA_TR_NOOP("Errors",
                  "Invalid procedure call or argument: the setting %1 must be 0 or 1, not \"%2\""),
    NUBRA_TR_NOOP("Errors",
                  "Invalid procedure call or argument: the setting Storefront/Address must be an "
                  "http or https address, not \"%1\""),
    NUBRA_TR_NOOP("Errors", "No browser could open %1"),
    // The listing's upload (listing/UploadListing.cpp) and the host's data folder.
    NUBRA_TR_NOOP("Errors",
                  "The EC server credentials of kind 0 are not set: give the settings %1 and %2."),
    NUBRA_TR_NOOP("Errors", "%1 cannot be created on %2: %3"),
    NUBRA_TR_NOOP("Errors", "this machine"),
    NUBRA_TR_NOOP("Errors", "the server \"%1\""),
    NUBRA_TR_NOOP("Errors", "Path not found: cannot make the data folder %1"),
    NUBRA_TR_NOOP("Errors", "The setting %1 is no whole number from 1 to %2: %3"),
};

// The length of a template's fixed text (without its placeholders).
size_t FixedLength(std::u16string_view t) {
  size_t n = t.size();
  for (size_t i = 0; i + 1 < t.size(); ++i)
    if (t[i] == u'%' && t[i + 1] >= u'1' && t[i + 1] <= u'9') n -= 2;
  return n;
}

}  // namespace

const std::vector<std::u16string>& MessageTemplates() {
  static const std::vector<std::u16string> kTemplates = [] {
    std::vector<std::u16string> out;
    for (const char* e : kEntries) {
      std::u16string t = FromUtf8(e);
      if (FixedLength(t) != t.size()) out.push_back(std::move(t));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return FixedLength(a) > FixedLength(b); });
    return out;
  }();
  return kTemplates;
}

}  // namespace nubra
