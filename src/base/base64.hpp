#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvo::base {

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64Encode(std::span<const std::uint8_t> bytes);

// Appends the encoding of `bytes` to `out`, for building a reply without an extra copy.
void appendBase64(std::string& out, std::span<const std::uint8_t> bytes);

// The length of the encoding of `byteCount` bytes.
constexpr std::size_t base64Length(std::size_t byteCount) {
  return (byteCount + 2) / 3 * 4;
}
// Writes the encoding of `bytes` to `out`, which has room for base64Length(bytes.size())
// characters: for text that lives in a string type of its own (a JSON value's).
void writeBase64(char* out, std::span<const std::uint8_t> bytes);

// The number of bytes `text` decodes to, counted from its length and padding alone (without
// checking its characters); none when its length is not a multiple of four.
std::optional<std::size_t> base64DecodedSize(std::string_view text);

// Decodes padded standard Base64: the length a multiple of four, only the alphabet's
// characters, "=" only as one or two final characters. Anything else, line breaks and spaces
// included, gives none.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace kelvo::base
