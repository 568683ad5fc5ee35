#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/secret_store.hpp"

namespace kelvo::platform {

// How long the store waits for the service.
struct LibsecretBounds {
  // Each call, and the opening of the connection with its session: a service that owns its name
  // but does not answer within it gives noAnswer.
  std::chrono::milliseconds call{3000};
  // The owner's answer to a prompt; then it is no longer waited for.
  std::chrono::milliseconds prompt{std::chrono::minutes(5)};
};

// Secret items in the desktop's Secret Service (gnome-keyring, KWallet...) over
// D-Bus. Items carry the attributes "service" and "account", hold raw bytes,
// are created in the default collection, and are labelled "KelvoAgent <account>".
// Locked items and collections are unlocked only when that needs no prompt; a
// prompt is then not shown and the call fails with interactionNotAllowed. Only
// prepareToWrite with `mayPrompt` and unlock() let the service ask the user to
// create or unlock a collection; a prompt that ends with it still locked (or not
// created), runs out its bound or is abandoned gives userCanceled. No prompt is
// ever dismissed: one no longer waited for stays with the owner. Secrets travel
// over an encrypted session where the service offers one and are never written
// anywhere else.
//
// Thread-safe; every call blocks its thread, within the bounds. The connection and its session
// are kept between calls and opened anew after the service went away, after a call that used
// the session failed (that operation is then tried once more), and after serviceReplaced().
// changed() is emitted by whoever watches the service (SecretServiceWatch), not by this store.
class LibsecretStore final : public SecretStore {
 public:
  explicit LibsecretStore(LibsecretBounds bounds = {});
  ~LibsecretStore() override;
  LibsecretStore(const LibsecretStore&) = delete;
  LibsecretStore& operator=(const LibsecretStore&) = delete;

  Expected<std::string, SecretStatus> read(std::string_view service,
                                           std::string_view account) override;
  SecretStatus update(std::string_view service, std::string_view account,
                      std::string_view bytes) override;
  SecretStatus add(std::string_view service, std::string_view account,
                   std::string_view bytes) override;
  SecretStatus remove(std::string_view service, std::string_view account) override;
  SecretStatus prepareToWrite(std::string_view service, bool mayPrompt) override;
  SecretStatus unlock(std::string_view service, std::string_view account) override;
  void abandonPrompts() override;
  std::string lastFailure() const override;

  // Another process owns the service's name now (or none does): the connection and session
  // held now belong to the one before, so the next call opens new ones. Any thread; returns at
  // once, without waiting for a call in flight.
  void serviceReplaced();

 private:
  struct Impl;  // keeps GLib and libsecret out of this header
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::platform
