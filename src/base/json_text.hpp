#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace kelvo::platform {

// Reading and writing JSON text for files the program keeps on disk.
//
// Boost.JSON 1.81 alone is not enough for that: its parser may be one unit in
// the last place off for doubles, and its serializer writes "Infinity" and
// "NaN", which no JSON reader (itself included) accepts back.

// Parses one JSON document (strict: no comments, no trailing commas, valid
// UTF-8 only). Doubles are read exactly; a number too large for a double reads
// as an infinity. Nothing when the text is not JSON or nests deeper than
// maxDepth.
std::optional<boost::json::value> readJson(std::string_view text, std::size_t maxDepth = 64);

// Compact JSON text of a value. Doubles are written in the shortest form that
// reads back exactly, always with a fraction or an exponent (so they read back
// as doubles, never as integers); infinities as +-1e999 and NaN as null.
// Invalid UTF-8 in strings is replaced by U+FFFD. Nothing when the value nests
// deeper than maxDepth.
std::optional<std::string> writeJson(const boost::json::value& value, std::size_t maxDepth = 64);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

}  // namespace kelvo::platform
