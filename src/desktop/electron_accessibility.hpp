#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/accessibility.hpp"
#include "platform/executor.hpp"
#include "platform/task.hpp"

namespace kelvo {

// Chromium-based browsers and Electron applications expose their accessibility tree only once
// asked to. This actor asks them (the two switch attributes), remembers which processes it
// switched on itself, and switches exactly those off again at quit; a process that had the
// switch on already is never touched. Its operations run one at a time on its serial executor.
// The AT-SPI backend has no such per-application switch (a running Chromium cannot be told to
// build its tree from outside): there enable() answers false and records nothing.
class ElectronAccessibility {
 public:
  ElectronAccessibility(platform::Accessibility& accessibility, platform::Executor executor);

  const platform::Executor& executor() const { return executor_; }

  // True when the attributes are on afterwards as far as can be told; false when both
  // attempts to set them failed.
  platform::Task<bool> enable(std::int32_t pid);
  // Switches a recorded process off and forgets it; an unrecorded one is left alone.
  platform::Task<void> disable(std::int32_t pid);
  // Switches off every recorded process (failures ignored) and empties the record.
  platform::Task<void> disableAll();
  platform::Task<void> forget(std::int32_t pid);
  platform::Task<bool> isManagedByUs(std::int32_t pid);

  // The identifier alone marks a Chromium-based or Electron application. No file access.
  static bool looksLikeChromium(const std::optional<std::string>& bundleId);
  // The identifier, or else the bundle's contents, mark one.
  static bool looksLikeChromium(const std::optional<std::string>& bundleId,
                                const std::optional<std::string>& bundlePath);
  // Whether the application folder holds a Chromium engine. Lists the folder once per path for
  // the life of the process (false answers are kept too).
  static bool embedsChromium(const std::string& bundlePath);

 private:
  bool isEnabled(const platform::AxElement& application);
  void switchOff(std::int32_t pid);

  platform::Accessibility& accessibility_;
  platform::Executor executor_;
  std::set<std::int32_t> enabledByUs_;  // touched on executor_ only
};

}  // namespace kelvo
