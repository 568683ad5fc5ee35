#pragma once

#include <string>
#include <vector>

namespace kelvo::AgentCursorWording {

// The label of a key chord: each name's symbol when its lower-case form is a known key ("cmd"
// gives ⌘), else the name in upper case, joined without a separator.
std::string chord(const std::vector<std::string>& keys);

}  // namespace kelvo::AgentCursorWording
