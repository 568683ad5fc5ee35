#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/geometry.hpp"

namespace kelvo::platform {

class Clock;

// This application's own bundle identifier, whatever desktop entry or window class it has.
inline constexpr std::string_view kOwnBundleId = "dev.kelvo.agent";
// The URL scheme this program handles: opening such an address starts it, and the start hands
// the address to the running program.
inline constexpr std::string_view kOwnUrlScheme = "kelvo";

// One running application with a window or a desktop entry.
struct RunningApplication {
  std::int32_t pid = 0;
  // The desktop-entry id (e.g. "org.gnome.TextEditor") when one matches, else the WM_CLASS
  // class, else the executable name; none when nothing names it.
  std::optional<std::string> bundleId;
  std::string name;     // localised name; may be empty
  bool active = false;  // owns the active window
  // The folder holding the application's executable (its "bundle"); none when unknown.
  std::optional<std::string> bundlePath{};
  // When the process started; none when unknown.
  std::optional<std::chrono::system_clock::time_point> launchDate{};
  friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// This application's windows above this layer are overlays that let the mouse through.
inline constexpr int kHighestInteractiveLayer = 8;

// The owner process of a window the display cannot name one for (a client on another host).
inline constexpr std::int32_t kUnknownOwner = 0;

// One top-level window as the window manager lists it.
struct WindowEntry {
  std::uint64_t id = 0;              // the X window id
  std::int32_t pid = kUnknownOwner;  // owner process
  std::string title;
  base::Rect frame;
  // 0 for ordinary windows of other applications; this application's own windows carry the
  // levels it registered (panels 8, overlays 1000).
  int layer = 0;
  bool onScreen = true;  // mapped and not minimised
  friend bool operator==(const WindowEntry&, const WindowEntry&) = default;
};

// The window manager's decorations around a window, in pixels on each side.
struct FrameExtents {
  int left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

// How one of this application's top-level windows shows, as the display server told.
struct WindowVisibility {
  enum class State {
    unknown,  // not followed, or not told yet
    hidden,   // not mapped, minimised or gone
    covered,  // another window is over part of its own area
    whole,    // mapped, and nothing over any part of its own area
  };
  State state = State::unknown;
  // While whole: since when, on the clock it is followed on, it has been whole in its present
  // place and size. Its own area is the window's client area: a window over the window manager's
  // frame around it (the title bar) covers nothing of it. Any other window counts, of any kind
  // and any client's, this application's overlays that let the mouse through aside.
  std::optional<std::chrono::nanoseconds> since;
  // While whole: when the last window that was over it went, if one went since it came up in its
  // present place and size (then `since` is that time); none when nothing has been over it since.
  // A window the owner's press put this one above went at the raise, after the press.
  std::optional<std::chrono::nanoseconds> coveredUntil;
  friend bool operator==(const WindowVisibility&, const WindowVisibility&) = default;
};

// Whether the owner's hand holds one of this application's windows (Workspace::ownerPressOn).
enum class OwnerPress {
  none,     // no press of the owner's made on the window is held
  judging,  // a press is held whose maker or place is still being told (a few milliseconds)
  held,     // the owner pressed on the window or its frame (title bar, borders) and holds it
};

class AgentInputRecord;

// This application's overlays (above kHighestInteractiveLayer) let the mouse through: a click
// there reaches the window beneath.
inline bool letsClicksThrough(const WindowEntry& window, std::int32_t ownPid) {
  return window.pid == ownPid && window.layer > kHighestInteractiveLayer;
}

// Running applications and their windows (EWMH on X11). Every member may be called from any
// thread and reads the current state.
class Workspace {
 public:
  virtual ~Workspace() = default;

  virtual std::vector<RunningApplication> runningApplications() = 0;
  // The application owning the active window; none when no window is active.
  virtual std::optional<RunningApplication> frontmostApplication() = 0;
  virtual std::optional<RunningApplication> application(std::int32_t pid) = 0;
  // Top-level windows front to back, desktop elements (the root, desktop windows, docks) left
  // out; with `onScreenOnly`, only mapped, unminimised ones. Nothing when the window manager
  // cannot be asked.
  virtual std::optional<std::vector<WindowEntry>> windows(bool onScreenOnly) = 0;
  // This process. Its own application always carries kOwnBundleId.
  virtual std::int32_t ownPid() const = 0;
  // Registers a window of this application with its level (see WindowEntry::layer).
  virtual void setOwnWindowLayer(std::uint64_t windowId, int layer) = 0;
  // Registers (`own`) or forgets a window of this application; registering keeps a level set
  // before (0 otherwise). This application knows its windows by these ids, not by the owner
  // their properties name (any client may write _NET_WM_PID): a registered window is listed as
  // this process's.
  virtual void setOwnWindow(std::uint64_t windowId, bool own) = 0;
  // Whether `windowId` is registered. Waits for nothing but other calls of these two, so it may
  // be asked while the display is held still (PressTargets::hold).
  virtual bool isOwnWindow(std::uint64_t windowId) const = 0;
  // Registers `windowId` as a pop-up of this application (a menu, the tray panel, a list: a window
  // that takes the keyboard and the pointer while it shows), shown or not as the program last
  // showed or hid it; forgotten with setOwnWindow(windowId, false).
  virtual void setOwnPopupShown(std::uint64_t /*windowId*/, bool /*shown*/) {}
  // This application's pop-ups, each with whether the program shows it. Waits for nothing but the
  // calls above, as isOwnWindow().
  virtual std::vector<std::pair<std::uint64_t, bool>> ownPopups() const { return {}; }
  // The window that has the keyboard focus now; none when no window is active or it cannot be
  // read.
  virtual std::optional<std::uint64_t> activeWindowId() { return std::nullopt; }
  // Asks the window manager to bring `windowId` to the front and give it the focus, as a pager
  // would (so focus-stealing rules do not hold it back). False when it cannot be asked.
  virtual bool activateWindow(std::uint64_t /*windowId*/) { return false; }
  // Starts following `windowId`, a top-level window of this application, on `monotonic` (which
  // must outlive the following): best before the window is mapped, so that its showing is seen.
  // Following again with another clock, or after forgetVisibility, starts afresh.
  virtual void followVisibility(std::uint64_t /*windowId*/, const Clock& /*monotonic*/) {}
  // Stops following `windowId` (it was hidden or went).
  virtual void forgetVisibility(std::uint64_t /*windowId*/) {}
  // How the followed window `windowId` shows (see WindowVisibility). With `catchUp`, every change
  // the display server made before the call is counted: it waits for that, a short while at most
  // and on a connection of its own, never behind another caller of this interface, and answers
  // unknown when it could not; without, it answers at once with what has been told so far.
  // Unknown for a window not followed. With `region` (in the window's coordinates), of that part
  // of the window's own area alone: a window over another part of it covers nothing of `region`;
  // hidden, unknown and the time the window came up in its place are the whole window's.
  virtual WindowVisibility visibility(std::uint64_t /*windowId*/, bool /*catchUp*/,
                                      const std::optional<base::Rect>& /*region*/) {
    return {};
  }
  // Of the whole window.
  WindowVisibility visibility(std::uint64_t windowId, bool catchUp) {
    return visibility(windowId, catchUp, std::nullopt);
  }
  // When, on the clock `windowId` is followed on, the display server's clock read `stamp` (an
  // input event's time stamp: milliseconds, wrapping at 2^32), as of the last catching up; none
  // where it cannot be told. Waits for nothing.
  virtual std::optional<std::chrono::nanoseconds> serverStampOn(std::uint64_t /*windowId*/,
                                                                std::uint32_t /*stamp*/) {
    return std::nullopt;
  }
  // The frame the window manager will put around this application's window `windowId`, asked of
  // it before the window is mapped (so that the window can be placed by its frame from its first
  // show). Waits a fraction of a second at most for the answer; none without one.
  virtual std::optional<FrameExtents> frameExtents(std::uint64_t /*windowId*/) {
    return std::nullopt;
  }
  // From now on, presses are told by whose they are: those `agents` says this program posted
  // for an agent are never the owner's. `agents` must outlive the following; nullptr ends it
  // (returning once `agents` is asked no more).
  virtual void followOwnerPresses(const AgentInputRecord* /*agents*/) {}
  // Whether the owner's own press, made on this application's window `windowId` or on the frame
  // the window manager put around it, is held now, or was let go a moment ago (the window
  // manager's last move of a drag comes after the release): a move of the window meanwhile is
  // the owner's drag. An agent's press, or a press elsewhere, never is. Judging while a press is
  // being told (where and whose it is). Waits for nothing; none before followOwnerPresses, and
  // where presses cannot be followed.
  virtual OwnerPress ownerPressOn(std::uint64_t /*windowId*/) { return OwnerPress::none; }
};

}  // namespace kelvo::platform
