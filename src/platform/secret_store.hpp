#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/signals2/signal.hpp>

#include "base/expected.hpp"

namespace kelvo::platform {

// Status codes of secret-store calls. The numbers follow the keychain status
// codes the application reports in KeychainError, so callers can compare them.
enum class SecretStatus : std::int32_t {
  success = 0,
  badParameter = -50,
  userCanceled = -128,             // the user's answer to the service's prompt left it locked
  notAvailable = -25291,           // no secret service on the session bus
  authFailed = -25293,             // the collection could not be unlocked
  itemNotFound = -25300,           // update of an item that does not exist
  duplicateItem = -25299,          // add of an item that exists already
  interactionNotAllowed = -25308,  // the collection is locked and prompting is not possible
  ioError = -36,                   // any other failure: an error the service answered, a bad reply
  noAnswer = -25290,  // a service is there (or is being started) but did not answer in time
};

// Whether `status` tells of an item kept where the owner's unlock would give it: a locked
// collection, or one the service refused to open or the owner declined to unlock. The one meaning
// of "locked" for everything that reads the store.
constexpr bool isLocked(SecretStatus status) {
  return status == SecretStatus::interactionNotAllowed || status == SecretStatus::authFailed ||
         status == SecretStatus::userCanceled;
}

// Generic-password items keyed by (service, account), holding raw bytes.
// Implementations: libsecret (linux backend) and an in-memory store (sim).
// There is deliberately no plain-text fallback: without a service, reads give
// nothing and writes fail.
//
// Every call answers within a few seconds (noAnswer when the service does not), except the two
// that may wait for the owner's answer to the service's prompt, unlock() and
// prepareToWrite(mayPrompt), which are bounded in minutes and end early by abandonPrompts().
class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The stored bytes, or why there are none: itemNotFound; interactionNotAllowed when the item is
  // in a locked collection that only a prompt could unlock; notAvailable without a service; or
  // another failure. Never prompts.
  virtual Expected<std::string, SecretStatus> read(std::string_view service,
                                                   std::string_view account) = 0;
  // Replaces the bytes of an existing item; itemNotFound when there is none.
  virtual SecretStatus update(std::string_view service, std::string_view account,
                              std::string_view bytes) = 0;
  // Creates the item; duplicateItem when it exists already.
  virtual SecretStatus add(std::string_view service, std::string_view account,
                           std::string_view bytes) = 0;
  // Removes the item; itemNotFound when there is none.
  virtual SecretStatus remove(std::string_view service, std::string_view account) = 0;
  // Whether an item of `service` can be added now: a service answers and the place new items go
  // exists and is unlocked. With `mayPrompt` the service may ask the user to create or unlock
  // it (the call then blocks until the user answered); without, such a need fails with
  // interactionNotAllowed.
  virtual SecretStatus prepareToWrite(std::string_view service, bool mayPrompt) = 0;
  // Unlocks what holds the item (service, account), or the place new items go when there is no
  // such item, letting the service ask the user; blocks until the user answered. success once
  // unlocked; userCanceled when the prompt ended and it is still locked.
  virtual SecretStatus unlock(std::string_view service, std::string_view account) = 0;
  // Stops the waits of unlock() and prepareToWrite(mayPrompt) for the owner's answer to a
  // prompt, those running now and those of calls already begun: they then give userCanceled
  // unless the owner unlocked first. The prompt itself may stay up for the owner to answer or
  // close. Any thread; returns at once.
  virtual void abandonPrompts() = 0;
  // The service's own words for the last call of the calling thread that failed with ioError
  // (an error the service answered); empty when it gave none. Calls on other threads leave it.
  virtual std::string lastFailure() const = 0;

  // Emitted on the main thread when the store may answer otherwise than before: a collection was
  // locked, unlocked, created or deleted, or a service took over or went away. One change may be
  // told more than once; read again on each (off the main thread where a call may block). See
  // the backend for when it is emitted at all.
  boost::signals2::signal<void()>& changed() { return changed_; }

 private:
  boost::signals2::signal<void()> changed_;
};

}  // namespace kelvo::platform
