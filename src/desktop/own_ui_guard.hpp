#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/press_targets.hpp"
#include "platform/workspace.hpp"

namespace kelvo {

// Whether presses reach this application's own interface, as the display delivers them.
class OwnWindowLocating {
 public:
  virtual ~OwnWindowLocating() = default;
  // Whether a press at `point` goes to one of this application's windows now: a pop-up of this
  // application shows (it holds the pointer), or the window that would take it (the deepest one
  // under the point whose input region holds it) or the application window holding that one is
  // this application's. False when the display cannot be asked.
  virtual bool ownWindowTakesPress(base::Point point) = 0;
  // Whether a key pressed now goes to one of this application's windows: a pop-up of this
  // application shows (it holds the keyboard), or the window keys go to (the input focus, or the
  // window under the pointer inside it) is this application's or lies in one. Judged by where the
  // display sends keys, not by which application is in front.
  virtual bool ownWindowTakesKeys() = 0;
};

// The locator over the display's own answer to where a press goes. This application's windows
// are protected wherever they take presses, whatever their level, and nowhere else: a window of
// another application that lets clicks through (a shaped one, one with an empty input region)
// protects nothing, and this application's overlays take no input at all. Minimised windows and
// those on other desktops are not viewable and take nothing.
//
// A window is this application's when it is registered as such (Workspace::isOwnWindow: the
// interface registers every window it shows), or when this process owns it as the display tells
// owners (_NET_WM_PID, else the server). The registration decides alone where another client
// rewrote a window's _NET_WM_PID. Callable on any thread, also while the display is held.
class KelvoWindows final : public OwnWindowLocating {
 public:
  // Both must outlive the locator.
  KelvoWindows(platform::PressTargets& targets, platform::Workspace& workspace)
      : targets_(targets), workspace_(workspace) {}

  bool ownWindowTakesPress(base::Point point) override;
  bool ownWindowTakesKeys() override;

  // Whether `target` is one of this application's windows or lies in one. None (the bare
  // desktop) is not.
  bool isOwn(const std::optional<platform::PressTarget>& target) const;
  // Whether a pop-up of this application shows: the program shows it, or the display still maps
  // it (a pop-up the program hid that the display has not unmapped yet still holds the input).
  bool popupShows() const;
  // ownWindowTakesKeys(), callable on a const locator (while the display is held).
  bool keysReachOwn() const;

  platform::PressTargets& targets() const { return targets_; }

 private:
  platform::PressTargets& targets_;
  platform::Workspace& workspace_;
};

// Keeps agents out of this application's own interface. The checks are synchronous, read the
// current state on every call, and throw AgentErrorException(kelvoUiProtected) to refuse.
class OwnUiGuard {
 public:
  // `ownBundleId`: this application's identifier; none disables the readability check.
  explicit OwnUiGuard(OwnWindowLocating& locator,
                      std::optional<std::string> ownBundleId = std::string(platform::kOwnBundleId))
      : locator_(locator), ownBundleId_(std::move(ownBundleId)) {}

  OwnWindowLocating& locator() const { return locator_; }

  // Refuses a point where a press would go to one of this application's windows. A window lying
  // over them takes the press only where its input region holds the point.
  void assertClickAllowed(base::Point point) const;
  // Refuses keys while they would go to one of this application's windows.
  void assertKeysAllowed() const;
  // Refuses reading the tree of the application with this identifier when it is this one.
  void assertAppReadable(const std::optional<std::string>& bundleId) const;

 private:
  OwnWindowLocating& locator_;
  std::optional<std::string> ownBundleId_;
};

}  // namespace kelvo
