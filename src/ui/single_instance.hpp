#pragma once

#include <QLocalServer>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include "app/app_delegate.hpp"
#include "platform/instance_socket.hpp"

namespace kelvo {

// One running program per settings file. The running program holds a lock file beside the
// settings file for its whole life, listens on a local socket in a folder only this user can
// reach (see platform::privateSocketFolder) and writes the socket's path into the lock file. A
// later start reads it there, hands its link addresses (none, for a plain start) over that
// socket and ends. Both sides check that the other end runs as this user before anything is
// written or taken. At most kMaxConnections hand-overs are open at once; one that has not sent
// its whole message within kMessageTimeout is closed. Once the running program has begun to quit
// it takes nothing more: a later start waits for it to end, up to kQuittingWait, and becomes the
// running program itself.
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

  // `key` is the settings file's path; empty when the settings live in memory only (the lock
  // then goes into $XDG_RUNTIME_DIR, and without one nothing guards against a second program).
  explicit SingleInstance(std::string key, uid_t uid = ::getuid());
  ~SingleInstance() override;

  // Becomes the running program or hands `urls` to it, waiting up to `wait` for a program that
  // holds the lock but does not listen yet, and up to `quittingWait` for one that is quitting. A
  // socket left by a program that crashed is removed, only while holding the lock.
  Role claim(const std::vector<std::string>& urls,
             std::chrono::milliseconds wait = std::chrono::seconds(10),
             std::chrono::milliseconds quittingWait = kQuittingWait);

  // The program has begun to quit: later starts are told so and given nothing from now on.
  void endHandOvers() { quitting_ = true; }

  // Why later starts cannot reach this program (running), or why the addresses could not be
  // handed over (refused; naming the link address that a quitting program did not take, so that
  // the owner can open it again); empty otherwise.
  const std::string& problem() const { return problem_; }

  // `received` gets the addresses each later start hands over (an empty list for a start
  // without any), on the main thread; those that came before it was set are given to it at once.
  void onReceived(std::function<void(std::vector<std::string>)> received);

 private:
  Role becomeRunning(platform::InstanceLock lock, const std::filesystem::path& lockFile,
                     const char* xdgRuntimeDir);
  bool listen(const std::filesystem::path& path);
  void accept();
  void deliver(std::vector<std::string> urls);

  std::string key_;
  uid_t uid_;
  std::string problem_;
  std::optional<platform::InstanceLock> lock_;
  int open_ = 0;  // hand-over connections open now
  bool quitting_ = false;
  std::unique_ptr<QLocalServer> server_;
  std::function<void(std::vector<std::string>)> received_;
  std::vector<std::vector<std::string>> early_;
};

}  // namespace kelvo
