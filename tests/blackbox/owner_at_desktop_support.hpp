#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "blackbox_support.hpp"
#include "real_desktop_support.hpp"
#include "x_windows_support.hpp"

namespace kelvo::testing {

// The program on the real desktop behind an xterm that has the keyboard, linked, with one
// connection "conn_1" of the default policy; the owner clicks in its panels and answers them
// with key presses.
class OwnerAtDesktopTest : public BlackBoxTest {
 protected:
  // Starts the xterm (with `xtermArgs` and `xtermEnv`), then the program with the connection's
  // `scopes` (a JSON array's text). Returns once the xterm has the keyboard again; throws when
  // the desktop never gets there.
  FakeConnection start(const std::string& scopes, std::vector<std::string> xtermArgs,
                       std::map<std::string, std::string> xtermEnv = {});

  // Sends a request of the connection.
  static void send(FakeConnection& connection, const std::string& id, const std::string& method,
                   const std::string& params);
  // Waits (30 s at most) for the reply to request `id`.
  static std::optional<boost::json::object> replyTo(FakeConnection& connection,
                                                    const std::string& id);
  // Waits (30 s at most) until the window manager shows a question panel of the program (its
  // one kind of dialog window).
  std::optional<ManagedWindow> waitForPanel();
  // Puts the keyboard focus on the program's panel, as the owner's click on it does, once the
  // program's own input for the agent has settled (AgentInputRecord::kSettle after it shows).
  void focusPanel();
  // Presses the key of `keysym` once the owner has clicked in the program's panel (on its title,
  // where no control is) after its first second, which opens it to the keyboard.
  void answer(unsigned long keysym);

  std::optional<KeychainToken> token;
  std::unique_ptr<AgentProcess> terminal;
};

}  // namespace kelvo::testing
