#pragma once
// How nubra-ec prints the EC store's tables: aligned text for a person, or JSON.

#include <iosfwd>
#include <string>
#include <vector>

#include "ecserver/store/EcStore.h"

namespace nubra::ectool {

struct Section {
  std::string key;    // the JSON member name
  std::string title;  // the heading above the text table
  ec::StoreTable table;
};

// Each section as a heading with its row count and a table whose columns are
// aligned by display width (East Asian wide characters count two).
void WriteText(std::ostream& out, const std::vector<Section>& sections);
// One JSON object with a member per section: an array of objects keyed by column.
void WriteJson(std::ostream& out, const std::vector<Section>& sections);

// The display width of UTF-8 text in a terminal.
size_t DisplayWidth(std::string_view utf8);

}  // namespace nubra::ectool
