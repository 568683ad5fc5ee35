#include "protocol/text_encoding.hpp"

#include <cstdint>

#include "base/json_text.hpp"

namespace kelvo::json {

namespace {

// The code point starting at text[i], advancing i. `text` must be valid UTF-8.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<std::uint8_t>(text[i++]);
  if (lead < 0x80) return lead;
  const std::size_t continuations = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  char32_t cp = lead & (0x3F >> continuations);
  for (std::size_t k = 0; k < continuations; ++k) {
    cp = (cp << 6) | (static_cast<std::uint8_t>(text[i++]) & 0x3F);
  }
  return cp;
}

}  // namespace

std::optional<std::string> bytesOfText(std::string_view text, TextEncoding encoding) {
  if (!base::isValidUtf8(text)) return std::nullopt;
  if (encoding == TextEncoding::utf8) return std::string(text);
  const char32_t limit = encoding == TextEncoding::ascii ? 0x7F : 0xFF;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = nextCodePoint(text, i);
    if (cp > limit) return std::nullopt;
    out += static_cast<char>(cp);
  }
  return out;
}

std::optional<std::string> textOfBytes(std::string_view bytes, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::utf8:
      if (!base::isValidUtf8(bytes)) return std::nullopt;
      return std::string(bytes);
    case TextEncoding::ascii:
      for (char c : bytes) {
        if (static_cast<std::uint8_t>(c) > 0x7F) return std::nullopt;
      }
      return std::string(bytes);
    case TextEncoding::isoLatin1: {
      // Every byte is a Latin-1 character, U+0000 to U+00FF.
      std::string out;
      out.reserve(bytes.size());
      for (char c : bytes) {
        const auto cp = static_cast<std::uint8_t>(c);
        if (cp < 0x80) {
          out += c;
        } else {
          out += static_cast<char>(0xC0 | (cp >> 6));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        }
      }
      return out;
    }
  }
  return std::nullopt;
}

}  // namespace kelvo::json
