#pragma once

#include <chrono>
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

  // Brings the owner's terminal to the front with the keyboard, as the owner's click on it does.
  void activateTerminal();
  // Sends a request of the connection.
  static void send(FakeConnection& connection, const std::string& id, const std::string& method,
                   const std::string& params);
  // Waits (`timeout` at most) for the reply to request `id`.
  static std::optional<boost::json::object> replyTo(
      FakeConnection& connection, const std::string& id,
      std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Waits (30 s at most) until the window manager shows a question panel of the program (its
  // one kind of dialog window).
  std::optional<ManagedWindow> waitForPanel();
  // Puts the keyboard focus on the program's panel, as the owner's click on it does, once the
  // owner has read it (a second after it shows).
  void focusPanel();
  // Presses the key of `keysym` once the owner has clicked in the program's panel (on its title,
  // where no control is) after its first second, which opens it to the keyboard.
  void answer(unsigned long keysym);

  // A page hands over a link from "Evil Co" for `scopes` (a JSON array's text); returns once its
  // offer is on show, at `shown`. The answer hands over no new machine token, so an Allow sends
  // the completion at once.
  void linkArrives(const std::string& scopes = R"(["screen", "input"])");
  // No completion was sent, and nothing was linked.
  void nothingLinked();
  // The service offers one queued shell command, `summary`; returns its question once it shows.
  std::optional<ManagedWindow> commandQuestionAsked(FakeConnection& connection,
                                                    const std::string& summary);
  // No decision on the queued commands was sent, and their question still shows.
  void questionUnanswered(FakeConnection& connection);

  std::optional<KeychainToken> token;
  std::unique_ptr<AgentProcess> terminal;
  std::chrono::steady_clock::time_point shown;
};

}  // namespace kelvo::testing
