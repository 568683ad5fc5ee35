#include "platform/sim/sim_capture_script.hpp"

#include <cmath>

#include <boost/json/value.hpp>

namespace kelvo::platform {

namespace {

using Error = Unexpected<std::string>;

// Coordinates are bounded so that pixel arithmetic on them stays far from overflow.
constexpr double kMaxCoordinate = 1e6;

// "#RRGGBB"
Expected<std::uint32_t, std::string> color(const boost::json::value& v, const std::string& what) {
  const boost::json::string* text = v.if_string();
  if (text == nullptr || text->size() != 7 || (*text)[0] != '#') {
    return Error{what + " must be a colour \"#RRGGBB\""};
  }
  std::uint32_t value = 0;
  for (std::size_t i = 1; i < 7; ++i) {
    const char c = (*text)[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return Error{what + " must be a colour \"#RRGGBB\""};
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

Expected<SimCaptureScript::Area, std::string> area(const boost::json::value& v,
                                                   const std::string& where) {
  const boost::json::object* item = v.if_object();
  if (item == nullptr) return Error{where + " must be an object"};
  SimCaptureScript::Area out;
  bool hasColor = false;
  for (const auto& [key, value] : *item) {
    const std::string what = where + ": \"" + std::string(key) + "\"";
    if (key == "color") {
      auto c = color(value, what);
      if (!c) return Error{c.error()};
      out.color = *c;
      hasColor = true;
      continue;
    }
    double* field = key == "x"        ? &out.frame.x
                    : key == "y"      ? &out.frame.y
                    : key == "width"  ? &out.frame.width
                    : key == "height" ? &out.frame.height
                                      : nullptr;
    if (field == nullptr) return Error{where + ": unknown member \"" + std::string(key) + "\""};
    if (!value.is_number()) return Error{what + " must be a number"};
    const double number = value.to_number<double>();
    if (!std::isfinite(number) || std::fabs(number) > kMaxCoordinate) {
      return Error{what + " must be a finite number of at most 1000000 in size"};
    }
    if ((field == &out.frame.width || field == &out.frame.height) && number <= 0) {
      return Error{what + " must be above 0"};
    }
    *field = number;
  }
  if (!item->contains("width") || !item->contains("height") || !hasColor) {
    return Error{where + ": \"width\", \"height\" and \"color\" are required"};
  }
  return out;
}

}  // namespace

Expected<SimCaptureScript, std::string> SimCaptureScript::parse(const boost::json::value& section) {
  const boost::json::object* object = section.if_object();
  if (object == nullptr) return Error{"\"capture\" must be an object"};
  SimCaptureScript script;
  for (const auto& [key, value] : *object) {
    if (key == "background") {
      auto c = color(value, "capture: \"background\"");
      if (!c) return Error{c.error()};
      script.background = *c;
    } else if (key == "areas") {
      const boost::json::array* items = value.if_array();
      if (items == nullptr) return Error{"capture: \"areas\" must be an array"};
      for (std::size_t i = 0; i < items->size(); ++i) {
        auto a = area((*items)[i], "capture.areas[" + std::to_string(i) + "]");
        if (!a) return Error{a.error()};
        script.areas.push_back(*a);
      }
    } else if (key == "failure") {
      if (value.is_null()) continue;
      const boost::json::string* text = value.if_string();
      if (text != nullptr && *text == "no_display") {
        script.failure = GrabFailure::Kind::noDisplay;
      } else if (text != nullptr && *text == "failed") {
        script.failure = GrabFailure::Kind::failed;
      } else {
        return Error{"capture: \"failure\" must be \"no_display\", \"failed\" or null"};
      }
    } else {
      return Error{"capture: unknown member \"" + std::string(key) + "\""};
    }
  }
  return script;
}

}  // namespace kelvo::platform
