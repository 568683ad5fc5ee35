#pragma once

#include "platform/backend.hpp"
#include "platform/linux/libsecret_store.hpp"

namespace kelvo::platform {

// The real desktop.
class LinuxBackend final : public Backend {
 public:
  BackendKind kind() const override { return BackendKind::linux; }
  SecretStore& secretStore() override { return secrets_; }

 private:
  LibsecretStore secrets_;
};

}  // namespace kelvo::platform
