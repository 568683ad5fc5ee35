#include "platform/sim/sim_accessibility_scenario.hpp"

#include <cmath>
#include <limits>

namespace kelvo::platform {
namespace {

using Error = Unexpected<std::string>;

// Plain JSON values are kept as their kind; {"x","y"} is a point and {"w","h"} a size; anything
// else (null, arrays, other objects) is a value of no known kind, as a misbehaving application
// might report.
AxValue attributeValue(const boost::json::value& v) {
  if (v.is_string()) return std::string(v.get_string());
  if (v.is_bool()) return v.get_bool();
  if (v.is_number()) return v.to_number<double>();
  if (const auto* object = v.if_object(); object != nullptr && object->size() == 2) {
    auto number = [&](const char* key) -> std::optional<double> {
      const auto* member = object->if_contains(key);
      if (member == nullptr || !member->is_number()) return std::nullopt;
      return member->to_number<double>();
    };
    if (auto x = number("x"), y = number("y"); x && y) return base::Point{*x, *y};
    if (auto w = number("w"), h = number("h"); w && h) return base::Size{*w, *h};
  }
  return AxOpaque{};
}

Expected<std::vector<std::string>, std::string> stringList(const boost::json::value& v,
                                                           const std::string& what) {
  if (!v.is_array()) return Error{what + " must be an array of strings"};
  std::vector<std::string> list;
  for (const auto& item : v.get_array()) {
    if (!item.is_string()) return Error{what + " must be an array of strings"};
    list.emplace_back(item.get_string());
  }
  return list;
}

Expected<std::size_t, std::string> index(const boost::json::value& v, const std::string& what) {
  if (v.is_uint64()) return static_cast<std::size_t>(v.get_uint64());
  if (v.is_int64() && v.get_int64() >= 0) return static_cast<std::size_t>(v.get_int64());
  return Error{what + " must be a whole number from 0"};
}

Expected<SimAxElement, std::string> parseElement(const boost::json::value& v,
                                                 const std::string& where) {
  if (!v.is_object()) return Error{where + " must be an object"};
  SimAxElement element;
  for (const auto& [key, value] : v.get_object()) {
    const std::string what = where + ".\"" + std::string(key) + "\"";
    if (key == "attributes") {
      if (!value.is_object()) return Error{what + " must be an object"};
      for (const auto& [name, attribute] : value.get_object()) {
        element.attributes.insert_or_assign(std::string(name), attributeValue(attribute));
      }
    } else if (key == "frame") {
      const auto* numbers = value.if_array();
      bool ok = numbers != nullptr && numbers->size() == 4;
      for (std::size_t i = 0; ok && i < 4; ++i) ok = (*numbers)[i].is_number();
      if (!ok) return Error{what + " must be [x, y, width, height]"};
      auto n = [&](std::size_t i) { return (*numbers)[i].to_number<double>(); };
      element.attributes.insert_or_assign(std::string(ax::kPosition), base::Point{n(0), n(1)});
      element.attributes.insert_or_assign(std::string(ax::kSize), base::Size{n(2), n(3)});
    } else if (key == "actions") {
      auto actions = stringList(value, what);
      if (!actions) return Error{actions.error()};
      element.actions = std::move(*actions);
    } else if (key == "failing" || key == "unwritable") {
      auto names = stringList(value, what);
      if (!names) return Error{names.error()};
      auto& target = key == "failing" ? element.failing : element.unwritable;
      target.insert(names->begin(), names->end());
    } else if (key == "label") {
      if (!value.is_string()) return Error{what + " must be a string"};
      element.label = std::string(value.get_string());
    } else if (key == "readDelayMs") {
      if (!value.is_number()) return Error{what + " must be a number"};
      const double ms = value.to_number<double>();
      if (!std::isfinite(ms) || ms < 0 || ms > 3.6e6) {
        return Error{what + " must be from 0 to 3600000"};
      }
      element.readDelay =
          std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::milli>(ms));
    } else if (key == "children") {
      if (!value.is_array()) return Error{what + " must be an array"};
      const auto& children = value.get_array();
      for (std::size_t i = 0; i < children.size(); ++i) {
        auto child = parseElement(children[i], where + ".children[" + std::to_string(i) + "]");
        if (!child) return Error{child.error()};
        element.children.push_back(std::move(*child));
      }
    } else {
      return Error{where + ": unknown member \"" + std::string(key) + "\""};
    }
  }
  return element;
}

Expected<SimAxApplication, std::string> parseApplication(const boost::json::value& v,
                                                         const std::string& where) {
  if (!v.is_object()) return Error{where + " must be an object"};
  const auto& object = v.get_object();
  SimAxApplication app;
  const auto* pid = object.if_contains("pid");
  if (pid == nullptr || !pid->is_int64() || pid->get_int64() <= 0 ||
      pid->get_int64() > std::numeric_limits<std::int32_t>::max()) {
    return Error{where + ": \"pid\" must be a whole number from 1 to 2147483647"};
  }
  app.pid = static_cast<std::int32_t>(pid->get_int64());
  for (const auto& [key, value] : object) {
    const std::string what = where + ": \"" + std::string(key) + "\"";
    if (key == "pid") continue;
    if (key == "element") {
      auto element = parseElement(value, where + ".element");
      if (!element) return Error{element.error()};
      app.element = std::move(*element);
    } else if (key == "focusedWindow" || key == "menuBar") {
      auto i = index(value, what);
      if (!i) return Error{i.error()};
      (key == "focusedWindow" ? app.focusedWindow : app.menuBar) = *i;
    } else if (key == "windows") {
      if (!value.is_array()) return Error{what + " must be an array of whole numbers"};
      std::vector<std::size_t> windows;
      for (const auto& item : value.get_array()) {
        auto i = index(item, what);
        if (!i) return Error{i.error()};
        windows.push_back(*i);
      }
      app.windows = std::move(windows);
    } else {
      return Error{where + ": unknown member \"" + std::string(key) + "\""};
    }
  }
  if (!object.contains("element")) return Error{where + ": \"element\" is required"};
  return app;
}

}  // namespace

Expected<std::vector<SimAxApplication>, std::string> parseSimAccessibility(
    const boost::json::value& section) {
  const auto* object = section.if_object();
  if (object == nullptr) return Error{"\"accessibility\" must be an object"};
  std::vector<SimAxApplication> apps;
  for (const auto& [key, value] : *object) {
    if (key != "applications") {
      return Error{"accessibility: unknown member \"" + std::string(key) + "\""};
    }
    if (!value.is_array()) return Error{"accessibility: \"applications\" must be an array"};
    const auto& items = value.get_array();
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto app =
          parseApplication(items[i], "accessibility.applications[" + std::to_string(i) + "]");
      if (!app) return Error{app.error()};
      for (const auto& earlier : apps) {
        if (earlier.pid == app->pid) {
          return Error{"accessibility: pid " + std::to_string(app->pid) + " is listed twice"};
        }
      }
      apps.push_back(std::move(*app));
    }
  }
  return apps;
}

}  // namespace kelvo::platform
