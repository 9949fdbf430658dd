#pragma once
// The catalogue of error descriptions made outside the platform's standard table
// (ComError.cpp): data-access and window texts of the platform, and our own messages that
// reach a user (settings, remote activation, the EC server's credentials, the listing's
// upload). Messages with variable parts are templates ("The settings file %1 cannot be
// read"), matched against a finished description by TranslateDescription, so the code that
// builds a message keeps its English text as it is. A message whose English text changes
// needs its entry here changed too (the translation tests raise the real errors).

#include <string>
#include <vector>

namespace nubra {

// The templates of the catalogue (entries with %1 .. %9), the more specific first: longer
// fixed text before shorter, so "refused %2 as too large ...: %3" wins over "refused %2: %3".
const std::vector<std::u16string>& MessageTemplates();

}  // namespace nubra
