#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "owner_at_desktop_support.hpp"
#include "support/accessible_control.hpp"
#include "x_pointer_support.hpp"

// Last: Xlib's macros (Bool, None) clash with the headers above.
#include "platform/linux/atspi/atspi_accessibility.hpp"

namespace kelvo::testing {

// The owner at the desktop (no tray: the main window carries the pause and the live agents)
// with agents the service lists, and the owner's buttons found as a screen reader finds them.
class OwnerAgentsTest : public OwnerAtDesktopTest {
 protected:
  FakeConnection start() {
    return OwnerAtDesktopTest::start(R"(["screen", "input"])",
                                     {"-geometry", "80x5+40+40", "-e", "cat"});
  }

  // Where the program's enabled button titled `title` is, once a screen reader finds it.
  std::optional<base::Point> button(const std::string& title) {
    std::optional<base::Point> at;
    waitFor([&] { return (at = controlCentre(accessibility, process->pid(), title)).has_value(); },
            std::chrono::seconds(20));
    return at;
  }
  static bool clickOn(const base::Point& at) {
    return clickAt(static_cast<int>(at.x), static_cast<int>(at.y));
  }

  // The event `name` (of agent `ref`, when given) came, within `timeout`.
  static bool event(const FakeConnection& connection, const char* name,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20),
                    const char* ref = nullptr) {
    return waitForObject(
               connection,
               [&](const boost::json::object& frame) {
                 if (!frame.contains("event") || frame.at("event") != name) return false;
                 if (ref == nullptr) return true;
                 const auto* data = frame.if_contains("data");
                 return data != nullptr && data->is_object() && data->as_object().contains("ref") &&
                        data->as_object().at("ref") == ref;
               },
               timeout)
        .has_value();
  }

  // One live agent `ref` of "conn_1", as the service lists it: named "Agent <ref>", or as
  // `names` says.
  std::string agent(const std::string& ref) const {
    const auto named = names.find(ref);
    const std::string name = named != names.end() ? named->second : "Agent " + ref;
    return R"({"ref": ")" + ref + R"(", "name": ")" + name +
           R"(", "connectionId": "conn_1", "since": "2026-01-01T10:00:00Z"})";
  }

  // The service lists the live agents: `holder` (a ref or empty) and the paused `paused`.
  void agents(FakeConnection& connection, const std::string& holder,
              const std::vector<std::string>& paused) {
    std::string list;
    for (const auto& ref : paused) list += (list.empty() ? "" : ",") + agent(ref);
    const std::string id = "u" + std::to_string(++updates);
    const auto reply =
        request(connection,
                R"({"id": ")" + id + R"(", "method": "agents.update", "params": {"holder": )" +
                    (holder.empty() ? "null" : agent(holder)) + R"(, "waiting": [], "paused": [)" +
                    list + "]}}",
                id);
    ASSERT_TRUE(reply && !reply->contains("error")) << process->output();
  }

  platform::AtspiAccessibility accessibility;
  int updates = 0;
  std::map<std::string, std::string> names;  // by ref
};

}  // namespace kelvo::testing
