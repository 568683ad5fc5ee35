#include "platform/sim/sim_workspace_script.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include <boost/json/value.hpp>
#include <unistd.h>

namespace kelvo::platform {
namespace {

using Error = Unexpected<std::string>;

// An integer in [low, high], never a fraction.
Expected<std::int64_t, std::string> integer(const boost::json::value& v, std::int64_t low,
                                            std::int64_t high, const std::string& what) {
  std::optional<std::int64_t> number;
  if (v.is_int64()) number = v.get_int64();
  if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(high)) {
    number = static_cast<std::int64_t>(v.get_uint64());
  }
  if (!number || *number < low || *number > high) {
    return Error{what + " must be a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high)};
  }
  return *number;
}

constexpr std::int64_t kMaxPid = std::numeric_limits<std::int32_t>::max();

Expected<bool, std::string> boolean(const boost::json::value& v, const std::string& what) {
  if (!v.is_bool()) return Error{what + " must be true or false"};
  return v.get_bool();
}

Expected<std::string, std::string> text(const boost::json::value& v, const std::string& what) {
  if (!v.is_string()) return Error{what + " must be a string"};
  return std::string(v.get_string());
}

// A window's owner: a process id, or "self" for this process.
Expected<std::int32_t, std::string> owner(const boost::json::value& v, const std::string& what) {
  if (v.is_string() && v.get_string() == "self") return static_cast<std::int32_t>(::getpid());
  auto pid = integer(v, 0, kMaxPid, what);
  if (!pid) return Error{pid.error() + " or \"self\""};
  return static_cast<std::int32_t>(*pid);
}

}  // namespace

Expected<std::vector<RunningApplication>, std::string> SimWorkspaceScript::parseApps(
    const boost::json::value& section) {
  if (!section.is_array()) return Error{"\"apps\" must be an array"};
  std::vector<RunningApplication> apps;
  std::set<std::int32_t> pids;
  bool anyActive = false;
  const auto& items = section.get_array();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string where = "apps[" + std::to_string(i) + "]";
    if (!items[i].is_object()) return Error{where + " must be an object"};
    const auto& item = items[i].get_object();
    if (!item.contains("pid")) return Error{where + ": \"pid\" is required"};
    RunningApplication app;
    for (const auto& [key, value] : item) {
      const std::string what = where + ": \"" + std::string(key) + "\"";
      if (key == "pid") {
        auto pid = integer(value, 1, kMaxPid, what);
        if (!pid) return Error{pid.error()};
        app.pid = static_cast<std::int32_t>(*pid);
      } else if (key == "bundleId") {
        if (value.is_null()) continue;
        auto id = text(value, what);
        if (!id) return Error{id.error() + " or null"};
        app.bundleId = *id;
      } else if (key == "name") {
        auto name = text(value, what);
        if (!name) return Error{name.error()};
        app.name = *name;
      } else if (key == "active") {
        auto active = boolean(value, what);
        if (!active) return Error{active.error()};
        app.active = *active;
      } else {
        return Error{where + ": unknown member \"" + std::string(key) + "\""};
      }
    }
    if (!pids.insert(app.pid).second) return Error{where + ": the pid is listed twice"};
    if (app.active && anyActive) return Error{where + ": only one application can be active"};
    anyActive = anyActive || app.active;
    apps.push_back(std::move(app));
  }
  return apps;
}

Expected<std::optional<std::vector<WindowEntry>>, std::string> SimWorkspaceScript::parseWindows(
    const boost::json::value& section) {
  if (section.is_null()) return std::optional<std::vector<WindowEntry>>();
  if (!section.is_array()) return Error{"\"windows\" must be an array or null"};
  std::vector<WindowEntry> windows;
  const auto& items = section.get_array();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string where = "windows[" + std::to_string(i) + "]";
    if (!items[i].is_object()) return Error{where + " must be an object"};
    const auto& item = items[i].get_object();
    WindowEntry window;
    window.id = i + 1;
    for (const auto& [key, value] : item) {
      const std::string what = where + ": \"" + std::string(key) + "\"";
      if (key == "id") {
        auto id = integer(value, 1, std::numeric_limits<std::int64_t>::max(), what);
        if (!id) return Error{id.error()};
        window.id = static_cast<std::uint64_t>(*id);
      } else if (key == "pid") {
        auto pid = owner(value, what);
        if (!pid) return Error{pid.error()};
        window.pid = *pid;
      } else if (key == "title") {
        auto title = text(value, what);
        if (!title) return Error{title.error()};
        window.title = *title;
      } else if (key == "layer") {
        auto layer =
            integer(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), what);
        if (!layer) return Error{layer.error()};
        window.layer = static_cast<int>(*layer);
      } else if (key == "onScreen") {
        auto onScreen = boolean(value, what);
        if (!onScreen) return Error{onScreen.error()};
        window.onScreen = *onScreen;
      } else {
        double* field = key == "x"        ? &window.frame.x
                        : key == "y"      ? &window.frame.y
                        : key == "width"  ? &window.frame.width
                        : key == "height" ? &window.frame.height
                                          : nullptr;
        if (field == nullptr) return Error{where + ": unknown member \"" + std::string(key) + "\""};
        if (!value.is_number() || !std::isfinite(value.to_number<double>())) {
          return Error{what + " must be a finite number"};
        }
        *field = value.to_number<double>();
        if ((field == &window.frame.width || field == &window.frame.height) && *field < 0) {
          return Error{what + " must not be below 0"};
        }
      }
    }
    if (!item.contains("width") || !item.contains("height")) {
      return Error{where + ": \"width\" and \"height\" are required"};
    }
    windows.push_back(std::move(window));
  }
  return std::optional<std::vector<WindowEntry>>(std::move(windows));
}

}  // namespace kelvo::platform
