#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// The token of a link address "kelvo://link?token=…": its first "token" parameter with
// percent-escapes decoded ('+' stays a plus sign). Nothing for any other address, or a "token"
// without a value.
std::optional<std::string> linkTokenOf(std::string_view url);

// The last of `urls` that has a link token. Only one offer can be on show, so of the addresses a
// start hands over at once this one alone acts; the others (and anything that is not a link
// address) are dropped.
std::optional<std::string> lastLinkAddress(const std::vector<std::string>& urls);

}  // namespace kelvo
