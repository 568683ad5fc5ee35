#pragma once

// The running program on the real desktop (linux backend, cloud mode), linked by a machine token
// in the keyring and connected to a fake service. Run inside scripts/desktop-session.sh. The
// token is removed again once the program has connected (or failed to).
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/keychain.hpp"
#include "platform/linux/freedesktop/libsecret_store.hpp"
#include "platform/linux/x11/ewmh_workspace.hpp"
#include "support/agent_process.hpp"
#include "support/fake_service.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::bench {

// The accessibility switch on, as the permission request leaves it.
inline bool accessibilityOn() {
  return std::system(
             "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
             "org.freedesktop.DBus.Properties.Set string:org.a11y.Status "
             "string:IsEnabled variant:boolean:true >/dev/null") == 0;
}

struct DesktopProgram {
  testing::TempDir dir{"kelvo-program-bench"};
  testing::FakeService service;
  std::optional<testing::AgentProcess> agent;
  // Empty when the program did not connect.
  std::optional<testing::FakeConnection> connection;

  // `moreSettings`: further members of the settings file, each starting with a comma; `mode`:
  // the program's ("cloud", or "connected", where the connections in the settings have their
  // policies).
  explicit DesktopProgram(const std::string& moreSettings = "", const std::string& mode = "cloud") {
    platform::LibsecretStore secrets;
    Keychain keychain(secrets);
    keychain.set("bench-token", Keychain::Item::machineToken);
    // The welcome window would come to the front a moment after start.
    const auto settings =
        dir.write("settings.json", R"({"KelvoMode": ")" + mode + R"(", "kelvo.welcomeSeen": true)" +
                                       moreSettings + "}");
    const auto info =
        dir.write("info.json", R"({"KelvoGatewayURL": ")" + service.baseUrl() + R"("})");
    agent.emplace(std::vector<std::string>{},
                  std::map<std::string, std::string>{{"KELVO_BACKEND", "linux"},
                                                     {"KELVO_SETTINGS_FILE", settings.string()},
                                                     {"KELVO_INFO_FILE", info.string()}},
                  dir.path() / "agent.log");
    connection = service.waitForConnection(0, std::chrono::seconds(20));
    keychain.remove(Keychain::Item::machineToken);
  }

  // Waits (at most `bound`) until the program's window is on screen: it is built after the
  // connection starts, and an application meant to be in front must be started after it.
  bool waitForItsWindow(std::chrono::milliseconds bound = std::chrono::seconds(10)) const {
    platform::EwmhWorkspace workspace;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& window :
           workspace.windows(true).value_or(std::vector<platform::WindowEntry>{})) {
        if (window.pid == agent->pid()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

}  // namespace kelvo::bench
