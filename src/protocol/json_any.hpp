#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "protocol/json_error.hpp"

namespace kelvo::json {

// JSON null inside a free-form value. All instances are equal and hash as 0.
class JSONNull {
 public:
  JSONNull() = default;
  friend bool operator==(JSONNull, JSONNull) { return true; }

  // Reads null; anything else fails as a type mismatch "Wrong type for JSONNull".
  static JSONNull fromJson(const boost::json::value& value, const CodingPath& path = {});
  boost::json::value toJson() const { return nullptr; }
};

// The name of one member of a free-form object. Made from an integer it is nothing.
class JSONCodingKey {
 public:
  explicit JSONCodingKey(std::string key) : key_(std::move(key)) {}
  static std::optional<JSONCodingKey> fromInt(int) { return std::nullopt; }

  const std::string& key() const { return key_; }
  std::optional<int> intValue() const { return std::nullopt; }

 private:
  std::string key_;
};

// A JSON value of any kind, for the free-form fields of the schema. It holds exactly one of
// Boolean, signed 64-bit integer, double, text, null, list or map; lists and maps hold further
// JSONAny values. Numbers follow the number rule: a whole number within the signed 64-bit range
// is an integer (also when written 2.0 or 1e3), every other number a double. A map holds each
// member name once; member order is not kept.
class JSONAny {
 public:
  using List = std::vector<JSONAny>;
  using Map = std::map<std::string, JSONAny, std::less<>>;
  using Value = std::variant<bool, std::int64_t, double, std::string, JSONNull, List, Map>;

  // JSON null. Other values come only from reading JSON.
  JSONAny() = default;

  // Reads any JSON value; fails as a type mismatch "Cannot decode JSONAny" (at the path of the
  // value) only on a value JSON cannot carry, a non-finite double built in code.
  static JSONAny fromJson(const boost::json::value& value, const CodingPath& path = {});
  // Throws WriteError ("Cannot encode JSONAny") for a non-finite double; `path` is where this
  // value sits in the document being written, for the failure's path.
  boost::json::value toJson(const CodingPath& path = {}) const;

  const Value& value() const { return value_; }
  bool isNull() const { return std::holds_alternative<JSONNull>(value_); }

  friend bool operator==(const JSONAny&, const JSONAny&) = default;

 private:
  explicit JSONAny(Value value) : value_(std::move(value)) {}
  static JSONAny read(const boost::json::value& value, CodingPath& path);
  boost::json::value write(CodingPath& path) const;

  Value value_{JSONNull()};
};

}  // namespace kelvo::json

template <>
struct std::hash<kelvo::json::JSONNull> {
  std::size_t operator()(kelvo::json::JSONNull) const noexcept { return 0; }
};
