#include "protocol/json_coding.hpp"

#include <cmath>

#include "protocol/json_value.hpp"

namespace kelvo::json::detail {

namespace {

const char* kindName(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return "a boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      return "a number";
    case boost::json::kind::string:
      return "a string";
    case boost::json::kind::array:
      return "an array";
    case boost::json::kind::object:
      return "an object";
  }
  return "an unknown value";
}

[[noreturn]] void throwMismatch(const char* expected, const boost::json::value& value,
                                const CodingPath& path) {
  throw ReadError(ReadError::Kind::typeMismatch, path,
                  std::string("Expected ") + expected + " but found " + kindName(value));
}

}  // namespace

bool readBool(const boost::json::value& value, const CodingPath& path) {
  if (!value.is_bool()) throwMismatch("a boolean", value, path);
  return value.get_bool();
}

std::int64_t readInteger(const boost::json::value& value, const CodingPath& path) {
  if (!value.is_number()) throwMismatch("an integer", value, path);
  const std::optional<std::int64_t> integer = integerValue(value);
  if (!integer) {
    const bool finite = !value.is_double() || std::isfinite(value.get_double());
    throw ReadError(ReadError::Kind::dataCorrupted, path,
                    "Parsed JSON number " +
                        (finite ? serialize(value) : std::string("<non-finite>")) +
                        " does not fit in a 64-bit integer");
  }
  return *integer;
}

double readDouble(const boost::json::value& value, const CodingPath& path) {
  if (!value.is_number()) throwMismatch("a number", value, path);
  const std::optional<double> number = numberValue(value);
  if (!number) {
    throw ReadError(ReadError::Kind::dataCorrupted, path, "Number does not fit in a double");
  }
  return *number;
}

std::string readString(const boost::json::value& value, const CodingPath& path) {
  if (!value.is_string()) throwMismatch("a string", value, path);
  return std::string(value.get_string());
}

const boost::json::array& readArray(const boost::json::value& value, const CodingPath& path) {
  if (!value.is_array()) throwMismatch("an array", value, path);
  return value.get_array();
}

const boost::json::object& readObject(const boost::json::value& value, const CodingPath& path) {
  if (!value.is_object()) throwMismatch("an object", value, path);
  return value.get_object();
}

void throwNull(const CodingPath& path) {
  throw ReadError(ReadError::Kind::valueNotFound, path, "Expected a value but found null");
}

void throwUnknownRawValue(std::string_view raw, const CodingPath& path) {
  throw ReadError(ReadError::Kind::dataCorrupted, path,
                  "Cannot initialize enumeration from invalid value \"" + std::string(raw) + "\"");
}

boost::json::value writeDouble(double value, const CodingPath& path) {
  if (!std::isfinite(value)) throw WriteError(path, "Unable to encode a non-finite number in JSON");
  return value;
}

}  // namespace kelvo::json::detail
