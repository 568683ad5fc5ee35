#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "service/gateway_connection_state.hpp"

namespace kelvo {

class AgentState;
class ConfirmationPresenter;
class LinkCoordinator;

// Tells the person at the terminal, or the user's journal when the desktop started the program,
// what changed: one line per change a person cares about, in the words of the string tables.
// Quiet otherwise; one line per request only when verbose. Never a token, a header value or a
// file's contents: callers pass names and reasons, not payloads.
//
// It observes the shared state (connection, pause) and the link coordinator; other features add
// their line by calling the matching member. Main thread, except request(), which any thread may
// call.
class TerminalReport {
 public:
  // Receives one finished line (no line break); empty for a silent report.
  using Output = std::function<void(std::string_view line)>;

  explicit TerminalReport(Output output = {}, bool verbose = false);
  ~TerminalReport();
  TerminalReport(const TerminalReport&) = delete;
  TerminalReport& operator=(const TerminalReport&) = delete;

  // Follows the connection state and the pause switch of `state`.
  void observe(AgentState& state);
  // Follows the link attempts and the owner's answer to a link offer.
  void observe(LinkCoordinator& link);
  // Follows the owner's answers to the question panels.
  void observe(ConfirmationPresenter& confirmations);

  // The program has started: its version, the desktop it runs on and its settings file.
  void started(std::string_view version, std::string_view backend, std::string_view settingsFile);
  // The start sequence has run: says how to link when this computer is not linked.
  void startSequenceDone();

  // The next change of the pause switch was made by `cause` (a localised phrase such as "by the
  // pause key").
  void pauseCause(std::string cause);

  // The owner answered `question` with `answer`.
  void answered(std::string_view question, std::string_view answer);
  // A session recording was saved under `name` / uploaded.
  void recordingSaved(std::string_view name);
  void recordingUploaded(std::string_view name);
  void quitting();

  // One request was answered (verbose only): its method, connection, outcome ("ok" or the error
  // code) and how long it took.
  void request(std::string_view method, std::string_view connection, std::string_view outcome,
               std::chrono::microseconds took);
  bool verbose() const { return verbose_; }

  // Writes `text` as one line: control characters become spaces, so a text from the service
  // cannot forge a line.
  void line(std::string_view text) const;

 private:
  void gatewayChanged(const GatewayConnectionState& state);
  void pausedChanged(bool paused);
  void notLinked();

  Output output_;
  bool verbose_;
  std::optional<GatewayConnectionState> gateway_;
  AgentState* state_ = nullptr;
  std::string pauseCause_;
  std::vector<boost::signals2::scoped_connection> connections_;
};

// An Output that writes "KelvoAgent: <line>" to standard error in one write.
TerminalReport::Output standardErrorOutput();

}  // namespace kelvo
