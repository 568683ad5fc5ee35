#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include <boost/json/object.hpp>

#include "protocol/json_coding.hpp"

namespace kelvo {

// The params of "apps.open" and "apps.activate" as the schema gives them: one application, by
// bundle identifier or name. Read and written strictly by its field table: both keys are
// optional, but a value of another type fails. The handlers do not read through it: they read
// AppParams below.
struct AppRef {
  std::optional<std::string> bundleID{};
  std::optional<std::string> name{};

  static constexpr auto jsonFields() {
    return std::tuple{json::field("bundleId", &AppRef::bundleID),
                      json::field("name", &AppRef::name)};
  }
  friend bool operator==(const AppRef&, const AppRef&) = default;
};

// The params of "apps.open" and "apps.activate" as the handlers read them. Differs from AppRef:
// a "bundleId" or "name" of another JSON type counts as absent instead of failing, and so does
// an empty one.
struct AppParams {
  std::optional<std::string> bundleID{};
  std::optional<std::string> name{};

  // Never refuses.
  static AppParams read(const boost::json::object& params);
  friend bool operator==(const AppParams&, const AppParams&) = default;
};

// The result of "apps.open" and "apps.activate": the application brought to the front.
struct OpenedApp {
  bool ok = true;
  std::string bundleID{};
  std::string name{};

  static constexpr auto jsonFields() {
    return std::tuple{json::field("ok", &OpenedApp::ok),
                      json::field("bundleId", &OpenedApp::bundleID),
                      json::field("name", &OpenedApp::name)};
  }
  friend bool operator==(const OpenedApp&, const OpenedApp&) = default;
};

// One element of the result of "apps.list".
struct RunningApp {
  bool active = false;
  std::string bundleID{};
  std::string name{};
  std::int64_t pid = 0;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("active", &RunningApp::active),
                      json::field("bundleId", &RunningApp::bundleID),
                      json::field("name", &RunningApp::name), json::field("pid", &RunningApp::pid)};
  }
  friend bool operator==(const RunningApp&, const RunningApp&) = default;
};

}  // namespace kelvo
