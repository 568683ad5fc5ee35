#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "platform/keychain.hpp"
#include "platform/linux/freedesktop/libsecret_store.hpp"

namespace kelvo::testing {

// The machine token in the desktop's secret store while the object lives, for a program started
// on the real desktop.
class KeychainToken {
 public:
  explicit KeychainToken(const std::string& token) {
    keychain_.set(token, Keychain::Item::machineToken);
  }
  ~KeychainToken() { keychain_.remove(Keychain::Item::machineToken); }
  KeychainToken(const KeychainToken&) = delete;
  KeychainToken& operator=(const KeychainToken&) = delete;

 private:
  platform::LibsecretStore secrets_;
  Keychain keychain_{secrets_};
};

// Switches the accessibility bus on, as the permission request leaves it, or off; true when it
// worked.
bool setAccessibility(bool on);
inline bool switchOnAccessibility() {
  return setAccessibility(true);
}

// Makes `videos` the videos folder of a program started with `env`, through a user-dirs file in
// `config` (its XDG_CONFIG_HOME). The program records into `videos`/Kelvo.
void useVideosFolder(const std::filesystem::path& videos, const std::filesystem::path& config,
                     std::map<std::string, std::string>& env);

}  // namespace kelvo::testing
