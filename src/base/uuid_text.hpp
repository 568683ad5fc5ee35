#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvo::base {

// A new random (version 4) UUID as its 36-character upper-case hyphenated
// text, the form record identifiers are stored in. Callable on any thread.
std::string newUuidText();

// The upper-case form of a UUID text in either letter case
// ("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"); nothing for anything else.
std::optional<std::string> canonicalUuidText(std::string_view text);

}  // namespace kelvo::base
