#pragma once

#include <string_view>
#include <vector>

namespace kelvo::platform {

// One localised string table as compiled into the program from
// resources/strings/<language>.json: a JSON object from key to text.
struct StringTableSource {
  std::string_view language;
  std::string_view json;
};

// Every table of resources/strings, sorted by language (generated at build time).
const std::vector<StringTableSource>& embeddedStringTables();

}  // namespace kelvo::platform
