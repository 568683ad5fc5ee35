#include "protocol/request_params.hpp"

#include <utility>

#include "protocol/json_value.hpp"

namespace kelvo::protocol::param {

namespace {

template <class T>
T require(std::optional<T> value) {
  if (!value) throw InvalidRequest();
  return *std::move(value);
}

template <class T>
const T& require(const T* value) {
  if (value == nullptr) throw InvalidRequest();
  return *value;
}

}  // namespace

std::optional<std::string_view> string(const boost::json::object& params, std::string_view key) {
  const boost::json::value* value = params.if_contains(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string_view(value->get_string());
}

std::optional<std::int64_t> integer(const boost::json::object& params, std::string_view key) {
  const boost::json::value* value = params.if_contains(key);
  if (value == nullptr) return std::nullopt;
  return json::integerValue(*value);
}

std::optional<double> number(const boost::json::object& params, std::string_view key) {
  const boost::json::value* value = params.if_contains(key);
  if (value == nullptr) return std::nullopt;
  return json::numberValue(*value);
}

std::optional<bool> boolean(const boost::json::object& params, std::string_view key) {
  const boost::json::value* value = params.if_contains(key);
  if (value == nullptr || !value->is_bool()) return std::nullopt;
  return value->get_bool();
}

const boost::json::object* object(const boost::json::object& params, std::string_view key) {
  const boost::json::value* value = params.if_contains(key);
  return value != nullptr ? value->if_object() : nullptr;
}

const boost::json::array* array(const boost::json::object& params, std::string_view key) {
  const boost::json::value* value = params.if_contains(key);
  return value != nullptr ? value->if_array() : nullptr;
}

std::optional<std::vector<std::string>> stringList(const boost::json::object& params,
                                                   std::string_view key) {
  const boost::json::array* elements = array(params, key);
  if (elements == nullptr) return std::nullopt;
  std::vector<std::string> list;
  list.reserve(elements->size());
  for (const boost::json::value& element : *elements) {
    if (!element.is_string()) return std::nullopt;
    list.emplace_back(element.get_string());
  }
  return list;
}

std::optional<std::map<std::string, std::string>> stringMap(const boost::json::object& params,
                                                            std::string_view key) {
  const boost::json::object* members = object(params, key);
  if (members == nullptr) return std::nullopt;
  std::map<std::string, std::string> map;
  for (const auto& member : *members) {
    if (!member.value().is_string()) return std::nullopt;
    map.insert_or_assign(std::string(member.key()), std::string(member.value().get_string()));
  }
  return map;
}

std::optional<Point> point(const boost::json::object& params, std::string_view key) {
  const boost::json::object* members = object(params, key);
  if (members == nullptr) return std::nullopt;
  const std::optional<double> x = number(*members, "x");
  const std::optional<double> y = number(*members, "y");
  if (!x || !y) return std::nullopt;
  return Point{*x, *y};
}

std::string_view requireString(const boost::json::object& params, std::string_view key) {
  return require(string(params, key));
}

std::int64_t requireInteger(const boost::json::object& params, std::string_view key) {
  return require(integer(params, key));
}

double requireNumber(const boost::json::object& params, std::string_view key) {
  return require(number(params, key));
}

bool requireBool(const boost::json::object& params, std::string_view key) {
  return require(boolean(params, key));
}

const boost::json::object& requireObject(const boost::json::object& params, std::string_view key) {
  return require(object(params, key));
}

const boost::json::array& requireArray(const boost::json::object& params, std::string_view key) {
  return require(array(params, key));
}

std::vector<std::string> requireStringList(const boost::json::object& params,
                                           std::string_view key) {
  return require(stringList(params, key));
}

std::map<std::string, std::string> requireStringMap(const boost::json::object& params,
                                                    std::string_view key) {
  return require(stringMap(params, key));
}

Point requirePoint(const boost::json::object& params, std::string_view key) {
  return require(point(params, key));
}

}  // namespace kelvo::protocol::param
