#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

// The one set of lenient readers every request handler uses on a request's "params" object.
//
// Optional readers give nothing when the key is absent or its value has the wrong JSON type, so
// `param::integer(params, "count").value_or(1)` applies the default in both cases. Required
// readers throw InvalidRequest instead. Value rules:
//   string   a JSON string (a number is not a string)
//   integer  a JSON number that is exactly a whole number within the signed 64-bit range;
//            1.5, 250.5, 1e300 and 18446744073709551615 are not integers
//   number   any JSON number, integral or not, as a double
//   bool     true or false (numbers are never Booleans, Booleans never numbers)
//   point    an object whose "x" and "y" are both numbers; its other keys are ignored
// Views and pointers returned refer into `params` and live as long as it does.
namespace kelvo::protocol {

// A missing or ill-typed required parameter. The command layer answers it with the wire code
// "invalid_request"; it carries nothing about which key was at fault.
class InvalidRequest : public std::exception {
 public:
  const char* what() const noexcept override { return "invalid_request"; }
};

namespace param {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

std::optional<std::string_view> string(const boost::json::object& params, std::string_view key);
std::optional<std::int64_t> integer(const boost::json::object& params, std::string_view key);
std::optional<double> number(const boost::json::object& params, std::string_view key);
std::optional<bool> boolean(const boost::json::object& params, std::string_view key);
const boost::json::object* object(const boost::json::object& params, std::string_view key);
const boost::json::array* array(const boost::json::object& params, std::string_view key);
// An array whose every element is a string; an array holding anything else counts as absent.
std::optional<std::vector<std::string>> stringList(const boost::json::object& params,
                                                   std::string_view key);
// An object whose every member value is a string; any other member value makes it absent.
std::optional<std::map<std::string, std::string>> stringMap(const boost::json::object& params,
                                                            std::string_view key);
std::optional<Point> point(const boost::json::object& params, std::string_view key);

std::string_view requireString(const boost::json::object& params, std::string_view key);
std::int64_t requireInteger(const boost::json::object& params, std::string_view key);
double requireNumber(const boost::json::object& params, std::string_view key);
bool requireBool(const boost::json::object& params, std::string_view key);
const boost::json::object& requireObject(const boost::json::object& params, std::string_view key);
const boost::json::array& requireArray(const boost::json::object& params, std::string_view key);
std::vector<std::string> requireStringList(const boost::json::object& params, std::string_view key);
std::map<std::string, std::string> requireStringMap(const boost::json::object& params,
                                                    std::string_view key);
Point requirePoint(const boost::json::object& params, std::string_view key);

}  // namespace param
}  // namespace kelvo::protocol
