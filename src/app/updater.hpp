#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "app/update_backend.hpp"
#include "platform/executor.hpp"

namespace kelvo {

class AgentState;

// Owns the update backend and publishes whether a check can be offered.
// Updates are set up only when the bundle's update key entry is a non-empty
// text; without it the backend is never created and canCheck stays false.
//
// Thread: main thread only; the backend's staged-update callback hops there.
// Lifetime: outlives nothing it is given; callbacks that arrive after it is
// destroyed are dropped.
class Updater {
 public:
  using BackendFactory = std::function<std::unique_ptr<UpdateBackend>()>;

  Updater(bool isConfigured, BackendFactory makeBackend, AgentState& state,
          platform::Executor main);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Creates and starts the backend when configured; later calls do nothing.
  void start();
  // A check the owner asked for; nothing before start() created the backend.
  void checkNow();
  // The program is quitting: the backend installs an update waiting for the quit.
  void willQuit();

  bool isConfigured() const { return isConfigured_; }
  bool canCheck() const { return canCheck_; }
  // Emitted with the new value when canCheck changes.
  boost::signals2::signal<void(bool)> canCheckChanged;

 private:
  // On the main thread: pauses the agent and logs one update entry.
  void willInstallOnQuit(const std::string& displayVersion);

  bool isConfigured_;
  BackendFactory makeBackend_;
  AgentState& state_;
  platform::Executor main_;
  std::unique_ptr<UpdateBackend> controller_;
  bool canCheck_ = false;
  std::shared_ptr<Updater*> alive_;
};

}  // namespace kelvo
