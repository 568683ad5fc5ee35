#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "base/expected.hpp"

namespace kelvo::base {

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

// What a JSON writer does with values JSON text cannot carry, and the choices of form in which
// the program's texts differ. The defaults are those of files kept on disk.
struct JsonWriteRules {
  // Non-finite doubles: refused, or written as 1e999, -1e999 and null (an infinity reads back as
  // one; NaN reads back as null).
  bool refuseNonFinite = false;
  // Strings and keys that are not UTF-8: refused, or each stray byte replaced by U+FFFD.
  bool refuseInvalidUtf8 = false;
  // "/" in strings written as "\/".
  bool escapeSlash = false;
  // Doubles always with a fraction or an exponent ("2.0", so they read back as doubles, never as
  // integers), or in their shortest exact form alone ("2").
  bool markDoubles = true;
  // Deepest nesting of arrays and objects written; deeper values are refused.
  std::size_t maxDepth = 64;
};

// Why a value was not written, and where: the keys and array positions from the root to it.
struct JsonWriteRefusal {
  enum class Reason { nonFinite, invalidUtf8, tooDeep };
  Reason reason = Reason::nonFinite;
  std::vector<std::variant<std::string, std::size_t>> path;
};

// Compact JSON text of a value (no whitespace). Doubles are written in the shortest form that
// reads back exactly; control characters, quotes and backslashes are escaped. The rest follows
// `rules`. One refusal refuses the whole value.
Expected<std::string, JsonWriteRefusal> writeJsonText(const boost::json::value& value,
                                                      const JsonWriteRules& rules);

// The text of a value for a file (the default rules): doubles always marked as doubles,
// infinities as +-1e999 and NaN as null, invalid UTF-8 replaced by U+FFFD. Nothing when the value
// nests deeper than maxDepth.
std::optional<std::string> writeJson(const boost::json::value& value, std::size_t maxDepth = 64);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

}  // namespace kelvo::base
