#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/signal.hpp>

#include "app/update/update_backend.hpp"
#include "platform/clock.hpp"
#include "platform/executor.hpp"

namespace kelvo {

class AgentState;

// Owns the update backend and publishes whether a check can be offered.
// Updates are set up only when the bundle's update key entry is a non-empty
// text; without it the backend is never created and canCheck stays false.
// Once started, the backend checks at once, then every kCheckInterval on the
// continuous clock, and whenever the owner asks. Every failed check is kept in
// lastCheckFailed; only one the owner asked for is shown to the owner. An update that could
// not be installed is logged with its reason, and pauses nothing.
//
// Thread: main thread only; the backend's callbacks hop there.
// Lifetime: outlives nothing it is given; callbacks that arrive after it is
// destroyed are dropped.
class Updater {
 public:
  using BackendFactory = std::function<std::unique_ptr<UpdateBackend>()>;
  // Shows the owner why the check they asked for failed.
  using ShowCheckFailed = std::function<void(const std::string& problem)>;

  static constexpr std::chrono::hours kCheckInterval{24};

  Updater(bool isConfigured, BackendFactory makeBackend, AgentState& state, platform::Executor main,
          platform::Clock& clock, ShowCheckFailed showCheckFailed);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Creates and starts the backend when configured; later calls do nothing.
  void start();
  // A check the owner asked for; nothing before start() created the backend. When it
  // fails, the owner is shown why.
  void checkNow();
  // The program is quitting: the backend installs an update waiting for the quit.
  void willQuit();

  bool isConfigured() const { return isConfigured_; }
  bool canCheck() const { return canCheck_; }
  // Emitted with the new value when canCheck changes.
  boost::signals2::signal<void(bool)> canCheckChanged;
  // Why the last failed check failed; never cleared.
  const std::optional<std::string>& lastCheckFailed() const { return lastCheckFailed_; }

 private:
  // On the main thread: pauses the agent and logs one update entry.
  void willInstallOnQuit(const std::string& displayVersion);
  // On the main thread: logs why an update could not be installed; nobody is paused for it.
  void installFailed(const std::string& displayVersion, const std::string& reason, bool setAside);
  // On the main thread: a check has ended, `problem` telling why it failed.
  void checkEnded(const std::optional<std::string>& problem);
  void scheduleCheck();

  bool isConfigured_;
  BackendFactory makeBackend_;
  AgentState& state_;
  platform::Executor main_;
  ShowCheckFailed showCheckFailed_;
  platform::Timer schedule_;
  std::unique_ptr<UpdateBackend> controller_;
  bool canCheck_ = false;
  // The owner asked for a check that has not ended yet.
  bool ownerAsked_ = false;
  std::optional<std::string> lastCheckFailed_;
  std::shared_ptr<Updater*> alive_;
};

}  // namespace kelvo
