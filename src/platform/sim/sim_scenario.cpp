#include "platform/sim/sim_scenario.hpp"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>

#include <boost/json/parse.hpp>

#include "platform/sim/sim_accessibility_scenario.hpp"

namespace kelvo::platform {
namespace {

using Error = Unexpected<std::string>;

Expected<std::string, std::string> stringMember(const boost::json::object& object, const char* key,
                                                const std::string& where) {
  const auto* value = object.if_contains(key);
  if (value == nullptr || !value->is_string()) {
    return Error{where + ": \"" + key + "\" must be a string"};
  }
  return std::string(value->get_string());
}

Expected<std::vector<SimScenario::Secret>, std::string> parseSecrets(const boost::json::value& v) {
  if (!v.is_array()) return Error{"\"secrets\" must be an array"};
  std::vector<SimScenario::Secret> secrets;
  for (std::size_t i = 0; i < v.get_array().size(); ++i) {
    const std::string where = "secrets[" + std::to_string(i) + "]";
    const auto& item = v.get_array()[i];
    if (!item.is_object()) return Error{where + " must be an object"};
    auto service = stringMember(item.get_object(), "service", where);
    if (!service) return Error{service.error()};
    auto account = stringMember(item.get_object(), "account", where);
    if (!account) return Error{account.error()};
    auto value = stringMember(item.get_object(), "value", where);
    if (!value) return Error{value.error()};
    secrets.push_back({*service, *account, *value});
  }
  return secrets;
}

// {"present": bool, "screenLocked": bool, "onConsole": bool}, every member
// optional. A key left out of a present session is a fact the session does not
// report, as on a real desktop that lacks it.
Expected<std::optional<LoginSessionRecord>, std::string> parseSession(const boost::json::value& v) {
  if (!v.is_object()) return Error{"\"session\" must be an object"};
  bool present = true;
  LoginSessionRecord record;
  for (const auto& [key, value] : v.get_object()) {
    std::optional<bool>* fact = nullptr;
    if (key == "screenLocked") {
      fact = &record.screenLocked;
    } else if (key == "onConsole") {
      fact = &record.onConsole;
    } else if (key != "present") {
      return Error{"session: unknown member \"" + std::string(key) + "\""};
    }
    if (!value.is_bool()) {
      return Error{"session: \"" + std::string(key) + "\" must be true or false"};
    }
    if (fact != nullptr) {
      *fact = value.get_bool();
    } else {
      present = value.get_bool();
    }
  }
  if (!present) {
    // Facts about a session that is not there would be ignored silently.
    if (record.screenLocked || record.onConsole) {
      return Error{"session: \"screenLocked\" and \"onConsole\" need \"present\": true"};
    }
    return std::optional<LoginSessionRecord>();
  }
  return std::optional<LoginSessionRecord>(record);
}

// A whole number in [0, limit], from a JSON integer (never a fraction).
Expected<std::uint64_t, std::string> wholeNumber(const boost::json::value& v, std::uint64_t limit,
                                                 const std::string& what) {
  std::optional<std::uint64_t> number;
  if (v.is_uint64()) number = v.get_uint64();
  if (v.is_int64() && v.get_int64() >= 0) number = static_cast<std::uint64_t>(v.get_int64());
  if (!number || *number > limit) {
    return Error{what + " must be a whole number from 0 to " + std::to_string(limit)};
  }
  return *number;
}

// A finite number, whole or not.
Expected<double, std::string> finiteNumber(const boost::json::value& v, const std::string& what) {
  if (!v.is_number()) return Error{what + " must be a number"};
  const double number = v.to_number<double>();
  if (!std::isfinite(number)) return Error{what + " must be finite"};
  return number;
}

// {"computerName": text, "osVersion": [major, minor, patch],
//  "residentMemoryBytes": n, "homeVolumeAvailableBytes": n}, every member
// optional; null makes that query fail.
Expected<SimSystemInfo::Facts, std::string> parseSystem(const boost::json::value& v) {
  if (!v.is_object()) return Error{"\"system\" must be an object"};
  SimSystemInfo::Facts facts;
  constexpr auto kMaxBytes = std::numeric_limits<std::uint64_t>::max();
  for (const auto& [key, value] : v.get_object()) {
    const std::string what = "system: \"" + std::string(key) + "\"";
    if (key == "computerName") {
      if (value.is_null()) {
        facts.computerName.reset();
      } else if (value.is_string()) {
        facts.computerName = std::string(value.get_string());
      } else {
        return Error{what + " must be a string or null"};
      }
    } else if (key == "osVersion") {
      if (value.is_null()) {
        facts.osVersion.reset();
        continue;
      }
      const std::string shape = what + " must be null or an array of three whole numbers";
      if (!value.is_array() || value.get_array().size() != 3) return Error{shape};
      std::uint64_t parts[3] = {};
      for (std::size_t i = 0; i < 3; ++i) {
        auto part = wholeNumber(value.get_array()[i], std::numeric_limits<std::uint32_t>::max(),
                                what + "[" + std::to_string(i) + "]");
        if (!part) return Error{part.error()};
        parts[i] = *part;
      }
      facts.osVersion =
          OsVersion{static_cast<std::uint32_t>(parts[0]), static_cast<std::uint32_t>(parts[1]),
                    static_cast<std::uint32_t>(parts[2])};
    } else if (key == "residentMemoryBytes" || key == "homeVolumeAvailableBytes") {
      auto& fact =
          key == "residentMemoryBytes" ? facts.residentMemoryBytes : facts.homeVolumeAvailableBytes;
      if (value.is_null()) {
        fact.reset();
        continue;
      }
      auto bytes = wholeNumber(value, kMaxBytes, what);
      if (!bytes) return Error{bytes.error()};
      fact = *bytes;
    } else {
      return Error{"system: unknown member \"" + std::string(key) + "\""};
    }
  }
  return facts;
}

// [{"x": n, "y": n, "width": n, "height": n, "scaleFactor": n, "displayId": n}]:
// width and height required and above 0; x and y default to 0, scaleFactor to
// 1, displayId to the screen's position in the list counted from 1.
Expected<std::vector<ScreenInfo>, std::string> parseScreens(const boost::json::value& v) {
  if (!v.is_array()) return Error{"\"screens\" must be an array"};
  std::vector<ScreenInfo> screens;
  const auto& items = v.get_array();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string where = "screens[" + std::to_string(i) + "]";
    if (!items[i].is_object()) return Error{where + " must be an object"};
    const auto& item = items[i].get_object();
    ScreenInfo screen{.displayId = static_cast<std::uint32_t>(i + 1)};
    for (const auto& [key, value] : item) {
      const std::string what = where + ": \"" + std::string(key) + "\"";
      if (key == "displayId") {
        auto id = wholeNumber(value, std::numeric_limits<std::uint32_t>::max(), what);
        if (!id) return Error{id.error()};
        screen.displayId = static_cast<std::uint32_t>(*id);
        continue;
      }
      double* field = key == "x"             ? &screen.x
                      : key == "y"           ? &screen.y
                      : key == "width"       ? &screen.width
                      : key == "height"      ? &screen.height
                      : key == "scaleFactor" ? &screen.scaleFactor
                                             : nullptr;
      if (field == nullptr) return Error{where + ": unknown member \"" + std::string(key) + "\""};
      auto number = finiteNumber(value, what);
      if (!number) return Error{number.error()};
      if (field != &screen.x && field != &screen.y && *number <= 0) {
        return Error{what + " must be above 0"};
      }
      *field = *number;
    }
    if (!item.contains("width") || !item.contains("height")) {
      return Error{where + ": \"width\" and \"height\" are required"};
    }
    screens.push_back(screen);
  }
  return screens;
}

// {"accessibility": bool, "screenRecording": bool}, both optional.
Expected<DesktopAccess, std::string> parsePermissions(const boost::json::value& v) {
  if (!v.is_object()) return Error{"\"permissions\" must be an object"};
  DesktopAccess access{.accessibility = true, .screenRecording = true};
  for (const auto& [key, value] : v.get_object()) {
    bool* granted = key == "accessibility"     ? &access.accessibility
                    : key == "screenRecording" ? &access.screenRecording
                                               : nullptr;
    if (granted == nullptr) {
      return Error{"permissions: unknown member \"" + std::string(key) + "\""};
    }
    if (!value.is_bool()) {
      return Error{"permissions: \"" + std::string(key) + "\" must be true or false"};
    }
    *granted = value.get_bool();
  }
  return access;
}

}  // namespace

Expected<SimScenario, std::string> SimScenario::parse(std::string_view json) {
  boost::system::error_code ec;
  boost::json::parse_options options;
  options.max_depth = 64;
  const boost::json::value root = boost::json::parse(json, ec, {}, options);
  if (ec) return Error{"the scenario is not JSON: " + ec.message()};
  if (!root.is_object()) return Error{"the scenario must be a JSON object"};

  SimScenario scenario;
  for (const auto& [key, value] : root.get_object()) {
    if (key == "secrets") {
      auto secrets = parseSecrets(value);
      if (!secrets) return Error{secrets.error()};
      scenario.secrets = std::move(*secrets);
    } else if (key == "session") {
      auto session = parseSession(value);
      if (!session) return Error{session.error()};
      scenario.session = *session;
    } else if (key == "system") {
      auto system = parseSystem(value);
      if (!system) return Error{system.error()};
      scenario.system = std::move(*system);
    } else if (key == "screens") {
      auto screens = parseScreens(value);
      if (!screens) return Error{screens.error()};
      scenario.screens = std::move(*screens);
    } else if (key == "pasteboard") {
      const boost::json::object* pasteboard = value.if_object();
      if (pasteboard == nullptr) return Error{"\"pasteboard\" must be an object"};
      for (const auto& [member, text] : *pasteboard) {
        if (member != "text") {
          return Error{"unknown member \"" + std::string(member) + "\" in \"pasteboard\""};
        }
        if (text.is_null()) continue;
        if (!text.is_string()) return Error{"\"pasteboard.text\" must be a string or null"};
        scenario.pasteboardText = std::string(text.get_string());
      }
    } else if (key == "permissions") {
      auto permissions = parsePermissions(value);
      if (!permissions) return Error{permissions.error()};
      scenario.permissions = *permissions;
    } else if (key == "capture") {
      auto capture = SimCaptureScript::parse(value);
      if (!capture) return Error{capture.error()};
      scenario.capture = std::move(*capture);
    } else if (key == "apps") {
      auto apps = SimWorkspaceScript::parseApps(value);
      if (!apps) return Error{apps.error()};
      scenario.workspace.apps = std::move(*apps);
    } else if (key == "windows") {
      auto windows = SimWorkspaceScript::parseWindows(value);
      if (!windows) return Error{windows.error()};
      scenario.workspace.windows = std::move(*windows);
    } else if (key == "accessibility") {
      auto accessibility = parseSimAccessibility(value);
      if (!accessibility) return Error{accessibility.error()};
      scenario.accessibility = std::move(*accessibility);
    } else {
      // Unknown sections are refused, so a misspelt one does not pass silently.
      return Error{"unknown scenario section \"" + std::string(key) + "\""};
    }
  }
  return scenario;
}

Expected<SimScenario, std::string> SimScenario::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"cannot read the scenario file " + path};
  std::ostringstream text;
  text << in.rdbuf();
  auto scenario = parse(text.str());
  if (!scenario) return Error{path + ": " + scenario.error()};
  return scenario;
}

}  // namespace kelvo::platform
