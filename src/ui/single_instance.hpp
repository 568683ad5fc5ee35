#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include "app/app_delegate.hpp"
#include "base/posix_file.hpp"
#include "platform/instance_socket.hpp"

class QLocalSocket;

namespace kelvo {

// One running program per settings file. The running program holds a lock file beside the
// settings file for its whole life, listens on a local socket in a folder only this user can
// reach (see platform::privateSocketFolder) and writes the socket's path into the lock file. A
// later start reads it there, hands its version and link addresses (none, for a plain start)
// over that socket and ends. Both sides check that the other end runs as this user before
// anything is written or taken. At most kMaxConnections hand-overs are open at once; one that
// has not sent its whole message within kMessageTimeout is closed. Once the running program has
// begun to quit it takes nothing more: a later start waits for it to end, up to kQuittingWait,
// and becomes the running program itself.
//
// A later version takes over: the running program answers its start as a quitting one does and
// quits (onTakeOver), and the later start becomes the program. The start's version line only asks:
// the take-over needs an installed program file that names that version (installedNames()), so a
// line's word alone ends nothing. So does a start of the program that was installed over the
// running one's file (a package upgrade): it asks the running one to quit with SIGTERM, which a
// program of any earlier version heeds. A start from a program this one started for an agent
// never takes over: it sends no SIGTERM (startForAgent()), and the running program is told where
// it came from (HandOver::fromAgentLaunch) and brings nothing forward for it. Where a start comes
// from is judged when its connection is accepted, from the kernel's word on who connected, and
// fails closed: a start whose process cannot be read or has ended by then counts as an agent's.
class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxConnections = 16;
  static constexpr std::chrono::seconds kMessageTimeout{5};
  // How long a later start waits for a quitting program to end: its wait for an open recording,
  // its last clean-up, and the rest of its end.
  static constexpr std::chrono::milliseconds kQuittingWait =
      AppDelegate::kRecordingQuitWait + AppDelegate::kTerminationWait + std::chrono::seconds(8);

  enum class Role {
    running,     // this process is the one program (with or without a socket, see problem())
    handedOver,  // the running program took the addresses: end this process
    refused,     // another program holds the lock but could not be handed the addresses, or
                 // whether one does cannot be known, or it is quitting and did not end in time
  };

  // What one later start handed over.
  struct HandOver {
    std::vector<std::string> urls;
    // It was started by a program this one started for an agent, or by one that program
    // started (startedForAgent()): not by the owner's hand.
    bool fromAgentLaunch = false;
  };

  // `key` is the settings file's path; empty when the settings live in memory only (the lock
  // then goes into $XDG_RUNTIME_DIR, and without one nothing guards against a second program).
  // `version`: this program's, handed over by a later start and compared with a later start's.
  explicit SingleInstance(std::string key, std::string version = {}, uid_t uid = ::getuid());
  // Leaves (leave()).
  ~SingleInstance() override;

  // Becomes the running program or hands `urls` to it, waiting up to `wait` for a program that
  // holds the lock but does not listen yet, and up to `quittingWait` for one that is quitting or
  // that this start takes over. A socket left by a program that crashed is removed, only while
  // holding the lock.
  Role claim(const std::vector<std::string>& urls,
             std::chrono::milliseconds wait = std::chrono::seconds(10),
             std::chrono::milliseconds quittingWait = kQuittingWait);

  // This start became the program once the one that held the lock as it came had ended: one it
  // took over, or one that was quitting or ending then. It succeeds that one (PauseHandOver).
  bool succeeds() const { return succeeds_; }

  // The program has begun to quit: later starts are told so and given nothing from now on.
  void endHandOvers() { quitting_ = true; }

  // The program ends: the socket it listened on is removed while it is still the one this
  // program made (so is the folder made for it when there was no runtime folder), and the lock
  // file names no socket any more. The lock itself goes with the process. Later calls do nothing.
  void leave();

  // Why later starts cannot reach this program (running), or why the addresses could not be
  // handed over (refused; naming the link address that a quitting program did not take, so that
  // the owner can open it again); empty otherwise.
  const std::string& problem() const { return problem_; }

  // `received` gets what each later start hands over (no address, for a plain start), on the
  // main thread; those that came before it was set are given to it at once.
  void onReceived(std::function<void(HandOver)> received);
  // Tells whether the process `pid` was started for an agent, or descends from one that was, or
  // cannot be told apart from one (it has ended or cannot be read). Asked on accepting a start.
  void startedForAgent(std::function<bool(pid_t)> startedForAgent) {
    startedForAgent_ = std::move(startedForAgent);
  }
  // This start comes from something a running program started for an agent: it never asks the
  // running program to quit, not even one whose file was installed over; it only hands over.
  void startForAgent() { forAgent_ = true; }
  // `takeOver` is called, on the main thread, when a start of a later version than this one
  // asks for the program, with that version: it must begin the quit. The start is answered as a
  // quitting program answers, and waits to become the program. Without it, no start takes over.
  void onTakeOver(std::function<void(const std::string& version)> takeOver) {
    takeOver_ = std::move(takeOver);
  }
  // Tells whether an installed program file names `version` now (asked on the main thread, for a
  // version later than this one's). Without it, no start takes over.
  void installedNames(std::function<bool(const std::string& version)> installedNames) {
    installedNames_ = std::move(installedNames);
  }

 private:
  Role becomeRunning(platform::InstanceLock lock, const std::filesystem::path& lockFile,
                     const char* xdgRuntimeDir);
  bool listen(const std::filesystem::path& path);
  void accept();
  void serve(QLocalSocket* socket, bool fromAgentLaunch);
  void deliver(HandOver handOver);

  std::string key_;
  std::string version_;
  uid_t uid_;
  std::string problem_;
  std::optional<platform::InstanceLock> lock_;
  int open_ = 0;  // hand-over connections open now
  bool quitting_ = false;
  bool succeeds_ = false;
  bool forAgent_ = false;  // this start was made for an agent (startForAgent())
  // The socket this program listens on, and what it was when made (device, inode).
  int listener_ = -1;
  std::filesystem::path socket_;
  std::optional<base::FileIdentity> socketFile_;
  std::filesystem::path madeFolder_;  // the folder made for the socket, when one was
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void(HandOver)> received_;
  std::function<bool(pid_t)> startedForAgent_;
  std::function<void(const std::string&)> takeOver_;
  std::function<bool(const std::string&)> installedNames_;
  std::vector<HandOver> early_;
};

}  // namespace kelvo
