#pragma once

#include <functional>
#include <memory>

class QDBusConnection;

namespace kelvo::platform {

// Follows the Secret Service on a bus and calls `changed` whenever what it can give may have
// changed: a collection's "Locked" property changed, the service announced a collection created,
// deleted or changed, or the name "org.freedesktop.secrets" got a new owner or lost it (a keyring
// started, restarted or quit). It only tells; the store is read again by whoever listens. On a new
// owner (or none) it calls `ownerChanged` first, for what still holds the one before.
//
// Construct and destroy on the main thread, after the QCoreApplication: the signals come through
// its event loop, and `changed` is called there.
class SecretServiceWatch final {
 public:
  // On the session bus.
  explicit SecretServiceWatch(std::function<void()> changed,
                              std::function<void()> ownerChanged = {});
  SecretServiceWatch(const QDBusConnection& bus, std::function<void()> changed,
                     std::function<void()> ownerChanged = {});
  ~SecretServiceWatch();
  SecretServiceWatch(const SecretServiceWatch&) = delete;
  SecretServiceWatch& operator=(const SecretServiceWatch&) = delete;

 private:
  struct Impl;  // keeps Qt out of this header
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::platform
