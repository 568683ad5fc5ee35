#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/executor.hpp"
#include "platform/settings_store.hpp"
#include "platform/task.hpp"

namespace kelvo {

// The applications the owner hides from agents, kept as bundle identifiers under
// "dev.kelvo.hiddenApps" (sorted, without duplicates). Nothing is cached: every call reads the
// stored value. The operations run one at a time on the store's serial executor; callers await
// them from any executor.
class HiddenAppsStore {
 public:
  static constexpr std::string_view kKey = "dev.kelvo.hiddenApps";

  // Desktop-entry ids of applications an owner may want to hide: password managers, the
  // keyring manager and a messenger (docs/architecture.md says why these). Offered only: the
  // store never hides them by itself.
  static constexpr std::array<std::string_view, 6> suggestions = {"org.keepassxc.KeePassXC",
                                                                  "org.gnome.seahorse.Application",
                                                                  "1password",
                                                                  "bitwarden",
                                                                  "com.bitwarden.desktop",
                                                                  "signal-desktop"};

  HiddenAppsStore(platform::SettingsStore& defaults, platform::Executor executor);
  virtual ~HiddenAppsStore() = default;

  platform::SettingsStore& defaults() const { return defaults_; }
  const platform::Executor& executor() const { return executor_; }

  virtual platform::Task<std::set<std::string>> bundleIds();
  // The stored set read at once on the caller's thread, for a check that cannot wait for the
  // store's executor. A change being written meanwhile is seen before or after, never half done.
  std::set<std::string> bundleIdsNow() const;
  virtual platform::Task<std::int64_t> count();
  virtual platform::Task<bool> isHidden(std::optional<std::string> bundleId);
  virtual platform::Task<void> add(std::string bundleId);
  virtual platform::Task<void> remove(std::string bundleId);
  virtual platform::Task<void> persist(std::set<std::string> bundleIds);

 private:
  platform::SettingsStore& defaults_;
  platform::Executor executor_;
};

}  // namespace kelvo
