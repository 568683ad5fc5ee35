#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/hop.hpp"

namespace kelvo {

// The rule by which requests wait for an application to be in front.
struct FrontmostApp {
  FrontmostApp() = delete;

  // True when `actual` is present and equals `expected` ignoring ASCII letter case.
  static bool matches(std::string_view expected, const std::optional<std::string>& actual);

  struct Outcome {
    bool matched = false;
    std::optional<std::string> actual;  // the last bundle id read
  };
  // Reads `current` at once, then every `pollEvery` on `clock` until it matches `expected` or
  // `timeout` has passed (a zero time-out is exactly one read). Runs on the awaiting executor.
  static platform::Task<Outcome> waitUntilFrontmost(
      std::string expected, platform::Duration timeout, platform::Duration pollEvery,
      platform::Clock& clock, std::function<std::optional<std::string>()> current);
};

}  // namespace kelvo
