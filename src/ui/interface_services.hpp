#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <boost/signals2/signal.hpp>

#include "protocol/permissions.hpp"

namespace kelvo {

namespace platform {
class Clock;
class Workspace;
}  // namespace platform

class AgentState;
class QueueCoordinator;
class RecordingControls;
class Updater;

// What the tray panel and the windows read and drive: the shared state, the owners of the
// settings they edit, and the program's actions. Main thread only; every reference outlives the
// views. An empty function is an action this run cannot take: its control does nothing.
struct InterfaceServices {
  AgentState& state;
  RecordingControls& recording;
  QueueCoordinator* queue = nullptr;
  // The two desktop permissions as they stand now.
  std::function<Permissions()> permissions = {};
  // Emitted on the main thread after the permissions changed; none: the windows read them only
  // as they are shown.
  boost::signals2::signal<void()>* permissionsChanged = nullptr;
  // Switches the accessibility bus on.
  std::function<void()> requestAccessibility = {};
  std::function<void()> requestScreenRecording = {};
  // Opens (and raises) a window by its scene identifier.
  std::function<void(const std::string& id)> openWindow = {};
  std::function<void(const std::string& url)> openUrl = {};
  std::string consoleURL = {};
  std::string appVersion = {};
  std::function<void()> reconnectNow = {};
  std::function<void()> relink = {};
  // Brings up the keyring's own prompt to unlock the keyring that keeps the machine token; the
  // program connects once it is unlocked.
  std::function<void()> unlockKeyring = {};
  // Checks for updates on request while it canCheck(); none: no updates on this run.
  Updater* updater = nullptr;
  // Tells the service to pause (true) or resume one remote agent; nothing without a client.
  std::function<void(const std::string& ref, bool paused)> setAgentPaused = {};
  // Asks for (true) or withdraws (false) the sharing of recordings with a connection; returns
  // at once and calls `finished` on the main thread when the consent task has ended, whatever
  // it stored.
  std::function<void(const std::string& connectionId, bool share, std::function<void()> finished)>
      shareRecordings = {};
  std::function<void()> quit = {};
  // Quits and starts the installed program (a later version waits for the restart).
  std::function<void()> restart = {};
  // Told before the owner pauses or resumes from a view (the terminal report names the cause).
  std::function<void()> pausingFromInterface = {};
  // A notice the main window shows until the owner dismisses it, which clears it (the settings
  // file that could not be read); none: no notice.
  std::optional<std::string> notice = {};
  // How this program's windows show, and the clock their answer hold counts on (AnswerHold):
  // "Resume Agents" acts only in a window wholly visible for the hold. None: no hold.
  platform::Workspace* workspace = nullptr;
  const platform::Clock* monotonic = nullptr;
  // The wall clock the log's times are read against (today, yesterday).
  std::function<std::chrono::system_clock::time_point()> now = [] {
    return std::chrono::system_clock::now();
  };
};

}  // namespace kelvo
