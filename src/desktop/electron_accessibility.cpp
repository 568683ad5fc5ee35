#include "desktop/electron_accessibility.hpp"

#include <array>
#include <filesystem>
#include <map>
#include <system_error>

#include "base/locked_box.hpp"
#include "platform/hop.hpp"

namespace kelvo {
namespace {

namespace ax = platform::ax;

// Bundle-identifier prefixes, compared case-sensitively.
constexpr std::array<std::string_view, 13> kKnownBundlePrefixes = {
    "com.google.Chrome",
    "com.microsoft.edgemac",
    "com.brave.Browser",
    "com.vivaldi.Vivaldi",
    "company.thebrowser.Browser",
    "com.microsoft.VSCode",
    "com.visualstudio.code",
    "com.tinyspeck.slackmacgap",
    "com.hnc.Discord",
    "com.figma.Desktop",
    "notion.id",
    "com.spotify.client",
    "com.electron.",
};

// The desktop-entry ids these applications carry on linux, matched whole.
constexpr std::array<std::string_view, 21> kKnownDesktopIds = {
    "google-chrome",
    "google-chrome-beta",
    "google-chrome-unstable",
    "chromium",
    "chromium-browser",
    "org.chromium.Chromium",
    "microsoft-edge",
    "microsoft-edge-beta",
    "com.microsoft.Edge",
    "brave-browser",
    "vivaldi-stable",
    "code",
    "code-oss",
    "com.slack.Slack",
    "slack",
    "discord",
    "com.discordapp.Discord",
    "spotify",
    "com.spotify.Client",
    "notion-app",
    "figma-linux",
};

// Files that only an embedded Chromium engine puts beside its executable.
constexpr std::array<std::string_view, 4> kEngineFiles = {
    "libcef.so", "v8_context_snapshot.bin", "chrome_100_percent.pak", "chrome-sandbox"};

LockedBox<std::map<std::string, bool>>& engineCache() {
  static LockedBox<std::map<std::string, bool>> cache{{}};
  return cache;
}

}  // namespace

ElectronAccessibility::ElectronAccessibility(platform::Accessibility& accessibility,
                                             platform::Executor executor)
    : accessibility_(accessibility), executor_(std::move(executor)) {}

bool ElectronAccessibility::looksLikeChromium(const std::optional<std::string>& bundleId) {
  if (!bundleId) return false;
  for (auto prefix : kKnownBundlePrefixes) {
    if (bundleId->starts_with(prefix)) return true;
  }
  for (auto id : kKnownDesktopIds) {
    if (*bundleId == id) return true;
  }
  return false;
}

bool ElectronAccessibility::looksLikeChromium(const std::optional<std::string>& bundleId,
                                              const std::optional<std::string>& bundlePath) {
  if (looksLikeChromium(bundleId)) return true;
  return bundlePath && embedsChromium(*bundlePath);
}

bool ElectronAccessibility::embedsChromium(const std::string& bundlePath) {
  {
    auto cache = engineCache().value();
    if (auto it = cache.find(bundlePath); it != cache.end()) return it->second;
  }
  // Listed without the lock: two first probes may both list and store the same answer.
  bool found = false;
  std::error_code ec;
  std::filesystem::directory_iterator entries(bundlePath, ec);
  for (; !ec && !found && entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
    const std::string name = entries->path().filename().string();
    for (auto file : kEngineFiles) found = found || name == file;
  }
  engineCache().change([&](auto& cache) { cache[bundlePath] = found; });
  return found;
}

bool ElectronAccessibility::isEnabled(const platform::AxElement& application) {
  for (auto name : {ax::kManualAccessibility, ax::kEnhancedUserInterface}) {
    auto value = accessibility_.attribute(application, name);
    if (!value) continue;
    if (const auto* on = std::get_if<bool>(&*value); on != nullptr && *on) return true;
    if (const auto* number = std::get_if<double>(&*value); number != nullptr && *number != 0) {
      return true;
    }
  }
  return false;
}

void ElectronAccessibility::switchOff(std::int32_t pid) {
  const auto application = accessibility_.applicationElement(pid);
  if (!application) return;  // the process has ended
  (void)accessibility_.setAttribute(application, ax::kManualAccessibility, false);
  (void)accessibility_.setAttribute(application, ax::kEnhancedUserInterface, false);
}

platform::Task<bool> ElectronAccessibility::enable(std::int32_t pid) {
  co_return co_await platform::runOn(executor_, [this, pid]() -> platform::Task<bool> {
    if (enabledByUs_.contains(pid)) co_return true;
    const auto application = accessibility_.applicationElement(pid);
    if (application && isEnabled(application)) co_return true;  // someone else's switch
    bool manual = false;
    bool enhanced = false;
    if (application) {
      manual = accessibility_.setAttribute(application, ax::kManualAccessibility, true).hasValue();
      enhanced =
          accessibility_.setAttribute(application, ax::kEnhancedUserInterface, true).hasValue();
    }
    if (!manual && !enhanced) co_return false;
    enabledByUs_.insert(pid);
    co_return true;
  });
}

platform::Task<void> ElectronAccessibility::disable(std::int32_t pid) {
  co_await platform::runOn(executor_, [this, pid]() -> platform::Task<void> {
    if (enabledByUs_.erase(pid) == 0) co_return;
    switchOff(pid);
  });
}

platform::Task<void> ElectronAccessibility::disableAll() {
  co_await platform::runOn(executor_, [this]() -> platform::Task<void> {
    while (!enabledByUs_.empty()) {
      const std::int32_t pid = *enabledByUs_.begin();
      enabledByUs_.erase(enabledByUs_.begin());
      switchOff(pid);
    }
    co_return;
  });
}

platform::Task<void> ElectronAccessibility::forget(std::int32_t pid) {
  co_await platform::runOn(executor_, [this, pid]() -> platform::Task<void> {
    enabledByUs_.erase(pid);
    co_return;
  });
}

platform::Task<bool> ElectronAccessibility::isManagedByUs(std::int32_t pid) {
  co_return co_await platform::runOn(
      executor_, [this, pid]() -> platform::Task<bool> { co_return enabledByUs_.contains(pid); });
}

}  // namespace kelvo
