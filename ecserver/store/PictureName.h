#pragma once
// Names in the EC store's picture folder.

#include <string>
#include <string_view>

namespace nubra::ec {

// A picture name is a plain file name: not empty, at most 255 bytes, not "." or "..",
// and without "/", "\" or control characters. Anything else could name a place
// outside the product's folder.
bool IsPlainFileName(std::string_view name);

// A folder name that stands for `text` (a product number) and is always a plain file
// name: "%", "/", "\" and control characters become %XX, and "." and ".." become
// "%2E" and "%2E%2E". Different texts give different names.
std::string FolderNameFor(std::string_view text);

}  // namespace nubra::ec
