#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvo::json {

// Character encodings a text can be turned into bytes with, and bytes read back as text.
// Text inside the program is always UTF-8.
enum class TextEncoding { utf8, ascii, isoLatin1 };

// The bytes of a UTF-8 text in `encoding`; nothing when the text is not valid UTF-8 or one of
// its characters has no form in that encoding.
std::optional<std::string> bytesOfText(std::string_view text, TextEncoding encoding);

// The UTF-8 text that `bytes` stand for in `encoding`; nothing when they are not text in it.
std::optional<std::string> textOfBytes(std::string_view bytes, TextEncoding encoding);

}  // namespace kelvo::json
