#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/secret_store.hpp"

namespace kelvo {

// Thrown by Keychain::set: `status` is the result of the failing store call.
class KeychainError : public std::runtime_error {
 public:
  explicit KeychainError(std::int32_t failedStatus);

  std::int32_t status;
};

// The application's secrets, kept as generic-password items of the service
// "dev.kelvo.agent" in the platform secret store. Holds no state of its own and
// no cache: every call goes to the store, and calls may come from any thread.
class Keychain {
 public:
  static constexpr std::string_view kService = "dev.kelvo.agent";

  // The items the store may hold; the raw value is the item's account name.
  enum class Item { machineToken };

  static std::string_view rawValue(Item item);
  // The item with this raw value; nothing for any other string.
  static std::optional<Item> itemFromRawValue(std::string_view rawValue);

  explicit Keychain(platform::SecretStore& store) : store_(store) {}

  // The item's text, or nothing when it is absent or cannot be read. Bytes that
  // are not valid UTF-8 come back with U+FFFD in place of each bad sequence.
  std::optional<std::string> get(Item item) const;
  // The same text, or why there is none: itemNotFound, a status for which platform::isLocked()
  // holds (it is kept in a locked keyring), notAvailable (no keyring runs), noAnswer (one runs
  // but did not answer in time) or another failure (ioError: it answered with an error).
  Expected<std::string, platform::SecretStatus> read(Item item) const;
  // What the store's service said with the last call of this thread that failed with an error of
  // its own (SecretStore::lastFailure).
  std::string lastFailure() const { return store_.lastFailure(); }
  // Stores `value`, rewriting an existing item or creating it when there is
  // none. Throws KeychainError.
  void set(std::string_view value, Item item) const;
  // Whether set() can store an item now: success, or why not. May bring up the store's own
  // prompt to create or unlock the place items go, and blocks until the user answered it.
  platform::SecretStatus prepareToStore() const;
  // Unlocks the keyring that keeps the item (or new items, while there is none) with the store's
  // own prompt, and blocks until the user answered it: success once unlocked, userCanceled when
  // it stayed locked (or the wait for the owner's answer was given up).
  platform::SecretStatus unlock(Item item) const;
  // Stops the waits of prepareToStore() and unlock() for the owner's answer (SecretStore::
  // abandonPrompts). Any thread.
  void abandonPrompts() const { store_.abandonPrompts(); }
  // Emitted on the main thread when the store may answer otherwise than before
  // (SecretStore::changed).
  boost::signals2::signal<void()>& changed() const { return store_.changed(); }
  // Deletes the item: success once there is none (also when there was none), else why it stays.
  platform::SecretStatus remove(Item item) const;

 private:
  platform::SecretStore& store_;
};

}  // namespace kelvo
