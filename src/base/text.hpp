#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Text measured and cut as people see it: in grapheme clusters (user-perceived
// characters), never in bytes. Inputs are UTF-8; ill-formed bytes are never
// trusted: each one counts as one U+FFFD character.
namespace kelvo::base {

// (isValidUtf8() is in base/json_text.hpp.)

// `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD; valid text
// comes back unchanged.
std::string validUtf8(std::string_view bytes);

// ISO 8859-1 text (X11's STRING properties) as UTF-8: every byte is the code point of the
// same number.
std::string latin1ToUtf8(std::string_view bytes);

// The number of grapheme clusters of the text ("e" + combining acute is one,
// a flag of two regional indicators is one).
std::size_t graphemeCount(std::string_view text);

// The first `count` grapheme clusters of the text (all of it when shorter).
std::string prefixGraphemes(std::string_view text, std::size_t count);

// The text in lower case by Unicode's rules, independent of the user's language (ill-formed bytes
// replaced by U+FFFD).
std::string lowercased(std::string_view text);
// The same in upper case.
std::string uppercased(std::string_view text);

// The text cut into pieces of `perChunk` grapheme clusters each (the last may be shorter; no
// cluster is split), ill-formed bytes replaced by U+FFFD. An empty text is one empty piece;
// a `perChunk` of 0 counts as 1.
std::vector<std::string> graphemeChunks(std::string_view text, std::size_t perChunk);

// The text without white space and line breaks at either end (separators of
// Unicode categories Zs, Zl and Zp, U+0009 to U+000D and U+0085).
std::string trimWhitespaceAndNewlines(std::string_view text);

}  // namespace kelvo::base
