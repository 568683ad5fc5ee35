#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/secret_store.hpp"

namespace kelvo::platform {

// Secret items in the desktop's Secret Service (gnome-keyring, KWallet...) over
// D-Bus. Items carry the attributes "service" and "account", hold raw bytes,
// are created in the default collection, and are labelled "KelvoAgent <account>".
// Locked items and collections are unlocked only when that needs no prompt; a
// prompt is dismissed and the call fails with interactionNotAllowed. Only
// prepareToWrite with `mayPrompt` and unlock() let the service ask the user to
// create or unlock a collection; a prompt that ends with it still locked (or not
// created) gives userCanceled. Secrets travel over an encrypted session where the
// service offers one and are never written anywhere else. Thread-safe; every call
// blocks until the service answers. changed() is emitted by whoever watches the
// service (SecretServiceWatch), not by this store.
class LibsecretStore final : public SecretStore {
 public:
  LibsecretStore();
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

 private:
  struct Impl;  // keeps GLib and libsecret out of this header
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::platform
