#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret_store.hpp"

namespace kelvo::platform {

// Secret items in the desktop's Secret Service (gnome-keyring, KWallet...) over
// D-Bus. Items carry the attributes "service" and "account", hold raw bytes,
// are created in the default collection, and are labelled "KelvoAgent <account>".
// Locked items and collections are unlocked only when that needs no prompt; a
// prompt is dismissed and the call fails with interactionNotAllowed. Only
// prepareToWrite with `mayPrompt` lets the service ask the user to create or
// unlock the default collection. Secrets
// travel over an encrypted session where the service offers one and are never
// written anywhere else. Thread-safe; every call blocks until the service answers.
class LibsecretStore final : public SecretStore {
 public:
  LibsecretStore();
  ~LibsecretStore() override;
  LibsecretStore(const LibsecretStore&) = delete;
  LibsecretStore& operator=(const LibsecretStore&) = delete;

  std::optional<std::string> read(std::string_view service, std::string_view account) override;
  SecretStatus update(std::string_view service, std::string_view account,
                      std::string_view bytes) override;
  SecretStatus add(std::string_view service, std::string_view account,
                   std::string_view bytes) override;
  SecretStatus remove(std::string_view service, std::string_view account) override;
  SecretStatus prepareToWrite(std::string_view service, bool mayPrompt) override;

 private:
  struct Impl;  // keeps GLib and libsecret out of this header
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::platform
