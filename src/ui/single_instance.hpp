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

#include "platform/instance_socket.hpp"

namespace kelvo {

// One running program per user and settings file. The running program holds a lock file for its
// whole life and listens on a local socket beside it, in a folder only this user can reach
// ($XDG_RUNTIME_DIR, see platform::privateRuntimeFolder). A later start hands its link addresses
// over that socket and ends. Both sides check that the other end runs as this user before
// anything is written or taken.
class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  enum class Role {
    running,     // this process is the one program (with or without a socket, see problem())
    handedOver,  // the running program took the addresses: end this process
    refused,     // another program holds the lock but could not be handed the addresses
  };

  // `key` tells programs apart (the settings file's path).
  explicit SingleInstance(std::string key, uid_t uid = ::getuid());
  ~SingleInstance() override;

  // Becomes the running program or hands `urls` to it, waiting up to `wait` for a program that
  // holds the lock but does not listen yet. A socket left by a program that crashed is removed,
  // only while holding the lock.
  Role claim(const std::vector<std::string>& urls,
             std::chrono::milliseconds wait = std::chrono::seconds(10));

  // Why later starts cannot reach this program (running), or why the addresses could not be
  // handed over (refused); empty otherwise.
  const std::string& problem() const { return problem_; }

  // `received` gets the addresses later starts hand over, on the main thread; those that came
  // before it was set are given to it at once.
  void onReceived(std::function<void(std::vector<std::string>)> received);

 private:
  void listen(const std::filesystem::path& path);
  void deliver(std::vector<std::string> urls);

  std::string key_;
  uid_t uid_;
  std::string problem_;
  std::optional<platform::InstanceLock> lock_;
  std::unique_ptr<QLocalServer> server_;
  std::function<void(std::vector<std::string>)> received_;
  std::vector<std::vector<std::string>> early_;
};

}  // namespace kelvo
