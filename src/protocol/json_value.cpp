#include "protocol/json_value.hpp"

#include <cmath>
#include <limits>

#include "base/json_text.hpp"

namespace kelvo::json {

namespace {

constexpr double kTwoToThe63 = 9223372036854775808.0;

// Numbers beyond the double range read as infinities; a document must not carry them anywhere,
// so one walk after parsing finds the first.
bool findNonFinite(const boost::json::value& value, CodingPath& path) {
  switch (value.kind()) {
    case boost::json::kind::double_:
      return !std::isfinite(value.get_double());
    case boost::json::kind::array: {
      const auto& array = value.get_array();
      for (std::size_t i = 0; i < array.size(); ++i) {
        path.emplace_back(i);
        if (findNonFinite(array[i], path)) return true;
        path.pop_back();
      }
      return false;
    }
    case boost::json::kind::object:
      for (const auto& member : value.get_object()) {
        path.emplace_back(std::string(member.key()));
        if (findNonFinite(member.value(), path)) return true;
        path.pop_back();
      }
      return false;
    default:
      return false;
  }
}

// The wire refuses what JSON cannot carry, escapes "/" and writes 2.0 as 2. Documents the
// program builds are not deep, and parsed ones are bounded by kMaxDepth: no depth limit.
constexpr base::JsonWriteRules kWireRules{.refuseNonFinite = true,
                                          .refuseInvalidUtf8 = true,
                                          .escapeSlash = true,
                                          .markDoubles = false,
                                          .maxDepth = std::numeric_limits<std::size_t>::max()};

}  // namespace

kelvo::Expected<boost::json::value, ReadError> parse(std::string_view bytes) {
  // The platform reader converts doubles exactly (Boost.JSON 1.81 alone may be an ulp off) and
  // rejects comments, trailing commas, invalid UTF-8 and nesting beyond the bound.
  std::optional<boost::json::value> value = base::readJson(bytes, kMaxDepth);
  if (!value) {
    return kelvo::Unexpected(
        ReadError(ReadError::Kind::dataCorrupted, {}, "The given data was not valid JSON"));
  }
  CodingPath path;
  if (findNonFinite(*value, path)) {
    return kelvo::Unexpected(ReadError(ReadError::Kind::dataCorrupted, std::move(path),
                                       "Number is out of the range of a double"));
  }
  return *std::move(value);
}

std::optional<std::int64_t> integerValue(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::int64:
      return value.get_int64();
    case boost::json::kind::uint64:
      if (value.get_uint64() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(value.get_uint64());
    case boost::json::kind::double_: {
      const double d = value.get_double();
      // The range test comes first: it also rejects NaN and infinities, and keeps the cast
      // below defined.
      if (!(d >= -kTwoToThe63 && d < kTwoToThe63) || std::trunc(d) != d) return std::nullopt;
      return static_cast<std::int64_t>(d);
    }
    default:
      return std::nullopt;
  }
}

std::optional<double> numberValue(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::int64:
      return static_cast<double>(value.get_int64());
    case boost::json::kind::uint64:
      return static_cast<double>(value.get_uint64());
    case boost::json::kind::double_:
      if (!std::isfinite(value.get_double())) return std::nullopt;
      return value.get_double();
    default:
      return std::nullopt;
  }
}

std::string serialize(const boost::json::value& value) {
  auto text = base::writeJsonText(value, kWireRules);
  if (text) return *std::move(text);
  const base::JsonWriteRefusal& refusal = text.error();
  throw WriteError(refusal.path, refusal.reason == base::JsonWriteRefusal::Reason::invalidUtf8
                                     ? "Unable to encode text that is not UTF-8"
                                     : "Unable to encode a non-finite number in JSON");
}

}  // namespace kelvo::json
