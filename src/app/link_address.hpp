#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvo {

// The token of a link address "kelvo://link?token=…": its first "token" parameter with
// percent-escapes decoded ('+' stays a plus sign). Nothing for any other address, or a "token"
// without a value.
std::optional<std::string> linkTokenOf(std::string_view url);

}  // namespace kelvo
