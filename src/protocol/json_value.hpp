#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "base/expected.hpp"
#include "protocol/json_error.hpp"

// The JSON document layer under the schema models and the hand-built messages: parsing outside
// input, the number rule, and the one serialiser of everything the application writes.
namespace kelvo::json {

// Deepest nesting of arrays and objects a document may have. Deeper input fails to parse, so
// every walk over a parsed document stays within a small, fixed recursion depth.
inline constexpr std::size_t kMaxDepth = 64;

// Parses one JSON document from UTF-8 bytes. Fails as data that cannot be read when the bytes
// are not exactly one document, hold invalid UTF-8, nest deeper than kMaxDepth, or hold a
// number beyond the range of a double (such as 1e400). Any top-level kind is accepted.
kelvo::Expected<boost::json::value, ReadError> parse(std::string_view bytes);

// The number rule: the signed 64-bit integer a JSON number stands for when its value is a whole
// number within that range (2, 2.0 and 1e3 alike); nothing for 1.5, 1e300, 2^64 or a non-number.
// true and false are never numbers.
std::optional<std::int64_t> integerValue(const boost::json::value& value);

// Any finite JSON number, integral or not, as a double; nothing for a non-number.
std::optional<double> numberValue(const boost::json::value& value);

// Compact JSON bytes (no whitespace) of a document. A forward slash inside a string is written
// escaped ("\/"), as the platform's JSON writer does; doubles are written in their shortest
// form that reads back exactly (2.0 as 2, 0.1 as 0.1). Throws WriteError for a non-finite
// double or a string or key that is not valid UTF-8: such a document is never written.
std::string serialize(const boost::json::value& value);

}  // namespace kelvo::json
