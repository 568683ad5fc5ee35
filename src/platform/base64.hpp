#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kelvo::platform {

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64Encode(std::span<const std::uint8_t> bytes);

// Appends the encoding of `bytes` to `out`, for building a reply without an extra copy.
void appendBase64(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace kelvo::platform
