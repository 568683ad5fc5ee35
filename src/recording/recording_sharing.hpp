#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "desktop/confirmation_subject.hpp"
#include "platform/executor.hpp"
#include "platform/task.hpp"
#include "recording/recording_connections.hpp"

namespace kelvo {

// The owner's consent, per connection, to share its session recordings: asked in a two-button
// panel, stored on the connection's grant and told to the service. Main thread only.
class RecordingSharing {
 public:
  static constexpr std::int64_t kQuestionTimeoutMs = 300000;

  struct Services {
    platform::Executor main;
    RecordingConnections connections;
    // The confirmation presenter's two-button question (no remember box; closing the panel
    // counts as timed out).
    std::function<platform::Task<ConfirmationDecision>(
        std::string title, std::string detail, std::string allowTitle, std::string denyTitle,
        std::int64_t timeoutMs)>
        askChoice;
    // Tells the service; true when it accepted. Runs wherever it likes.
    std::function<platform::Task<bool>(std::string connectionId, bool shared)> sendSharing;
  };

  explicit RecordingSharing(Services services) : services_(std::move(services)) {}

  // Asks every connection with the "record" scope and no answer yet, each in its own panel;
  // returns before any is answered.
  void askUndecided();
  // Asks the owner about one connection; true only when the owner allowed and the service
  // accepted. False at once while a question for it is open.
  platform::Task<bool> ask(std::string connectionId);
  // Tells the service and, when it accepted, stores and logs the consent; the stored value, or
  // false when the service did not accept (the stored consent then stays).
  platform::Task<bool> set(std::string connectionId, bool shared);
  // The main window's switch: on asks, off withdraws. Returns at once; `finished` (may be
  // empty) is called on the main thread when the question or the withdrawal has ended.
  void switchTo(std::string connectionId, bool on, std::function<void()> finished = {});

 private:
  Services services_;
  std::set<std::string> asking_;
};

}  // namespace kelvo
