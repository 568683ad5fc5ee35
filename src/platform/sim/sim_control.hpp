#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/expected.hpp"
#include "platform/executor.hpp"

namespace kelvo::platform {

class SimBackend;

// One command of the control pipe (docs/sim-scenario.md, "Control pipe").
enum class SimCommand {
  hotKey,                // "hotkey": press the pause hot key
  networkUp,             // "network up"
  networkDown,           // "network down"
  sleep,                 // "sleep": the computer is about to sleep
  wake,                  // "wake"
  lock,                  // "lock": the screen locks
  unlock,                // "unlock"
  resign,                // "resign": another session comes to the front
  activate,              // "activate": this session comes back to the front
  confirmAllow,          // "confirm allow": Allow on the front question panel
  confirmAllowRemember,  // "confirm allow remember": the same with the remember box ticked
  confirmDeny,           // "confirm deny"
  confirmClose,          // "confirm close": the panel's close button
  typed,                 // "typed": writes how much text was typed so far
};

// The command a line names; surrounding blanks and a trailing CR are ignored.
// Nothing for any other line.
std::optional<SimCommand> parseSimCommand(std::string_view line);

// Carries out `command` on the simulated desktop: changes what the command
// changes, then fires its event, all on the calling thread (the main thread).
void applySimCommand(SimBackend& backend, SimCommand command);

// Carries out `command` as the desktop receives it: the pause key, the login
// session's events (their record changed first) and "typed" on the calling
// thread, as the real key and session signals arrive on threads of their own;
// the session's events then reach events() on `main`, and every other command
// runs there.
void receiveSimCommand(SimBackend& backend, SimCommand command, const Executor& main);

// "typed": the line "KelvoAgent sim: typed N" on standard error, N the bytes of
// text the simulated keyboard has typed so far.
void reportTyped(SimBackend& backend);

// "busy MS": the main thread is held for MS milliseconds (0 to 60000), as by
// work that takes that long.
std::optional<std::chrono::milliseconds> parseSimBusy(std::string_view line);

// "copy BUNDLE TEXT": TEXT put on the clipboard as if the running application BUNDLE copied it.
struct SimCopy {
  std::string bundleId;
  std::string text;
  friend bool operator==(const SimCopy&, const SimCopy&) = default;
};
std::optional<SimCopy> parseSimCopy(std::string_view line);
// Brings the application BUNDLE to the front (none is in front when it does not run), then
// puts the text on the clipboard. Main thread.
void applySimCopy(SimBackend& backend, const SimCopy& copy);

// "notification action KEY": the owner presses the action KEY of the newest notification that
// offers it (SimUserNotifications::invoke). Main thread.
std::optional<std::string> parseSimNotificationAction(std::string_view line);

// Lets a black-box test drive the simulated desktop of a running program
// through a named pipe: a thread reads lines from the FIFO and carries out each
// known command in order, on that thread where the desktop receives it there
// (receiveSimCommand), else on the main executor; other lines are ignored.
// Writers may come and go: the pipe is held open for reading and writing, so
// the last writer closing it does not end the reading.
//
// The backend must outlive the main executor's queued work. The destructor
// stops the reading thread promptly; commands already handed to the main
// executor still run there.
class SimControl {
 public:
  // Receives, on the main executor, each line that names no command (the
  // owner's answers in the program's own windows).
  using OtherLine = std::function<void(const std::string& line)>;

  // Opens the FIFO at `path` (made by the test beforehand). An error names the
  // path when it cannot be opened or is not a FIFO.
  static Expected<std::unique_ptr<SimControl>, std::string> open(const std::string& path,
                                                                 SimBackend& backend, Executor main,
                                                                 OtherLine other = {});
  ~SimControl();
  SimControl(const SimControl&) = delete;
  SimControl& operator=(const SimControl&) = delete;

 private:
  SimControl(int fifo, int wakeRead, int wakeWrite, SimBackend& backend, Executor main,
             OtherLine other);
  void readLoop();

  int fifo_;
  int wakeRead_;
  int wakeWrite_;
  SimBackend& backend_;
  Executor main_;
  OtherLine other_;
  std::thread thread_;
};

}  // namespace kelvo::platform
