#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/executor.hpp"
#include "platform/settings_store.hpp"
#include "protocol/permissions.hpp"

namespace kelvo {

// Decides once per launch whether the welcome window opens by itself: only for an owner who has
// not seen it yet and whose computer still lacks a permission or a connection. A computer that
// is already set up has the seen flag stored instead, and never shows the window by itself.
// Main thread only; the presenter outlives nothing it is given.
class WelcomePresenter final {
 public:
  // Stored (true) once the owner has seen the welcome window; only this class writes it.
  static constexpr std::string_view kSeenKey = "kelvo.welcomeSeen";
  // How long after start the window is considered, so that it follows the tray icon.
  static constexpr platform::Duration kStartDelay = std::chrono::seconds(1);

  struct Services {
    platform::SettingsStore& settings;
    platform::Clock& continuous;
    platform::Executor main;
    // The two desktop permissions as they stand, read without asking the owner.
    std::function<Permissions()> permissions;
    // Whether at least one connection is granted.
    std::function<bool()> hasConnections;
    // Opens the welcome window and brings it to the front.
    std::function<void()> open;
  };

  explicit WelcomePresenter(Services services);
  ~WelcomePresenter();
  WelcomePresenter(const WelcomePresenter&) = delete;
  WelcomePresenter& operator=(const WelcomePresenter&) = delete;

  // Waits kStartDelay on the continuous clock, then runs showIfNeeded(), then `checked`.
  // Destroying the presenter first cancels the wait.
  void start(std::function<void()> checked = {});
  // Acts at most once per presenter (one per process); later calls do nothing.
  void showIfNeeded();
  bool checked() const { return checked_; }

  // The welcome window was closed, by any means.
  void markSeen();
  bool seen() const;

 private:
  Services services_;
  bool checked_ = false;
  std::shared_ptr<platform::Timer> timer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvo
