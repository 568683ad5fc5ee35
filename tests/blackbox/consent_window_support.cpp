#include "consent_window_support.hpp"

#include "platform/localization.hpp"
#include "x_pointer_support.hpp"

namespace kelvo::testing {

namespace {

// From the window's top edge into its first line: the margin (24) and half a line.
constexpr int kHeadingDepth = 34;
// From the window's left edge into its Deny button: the margin and a little.
constexpr int kDenyInset = 24 + 16;

}  // namespace

std::optional<ManagedWindow> consentWindowOf(pid_t pid) {
  for (const auto& window : managedWindows()) {
    if (window.pid == pid && window.title == L("window.consent")) return window;
  }
  return std::nullopt;
}

std::optional<ScreenPoint> consentDenyOf(pid_t pid) {
  const auto window = consentWindowOf(pid);
  if (!window) return std::nullopt;
  const auto allow = filledButtonCentre(window->x, window->y, window->width, window->height);
  if (!allow) return std::nullopt;
  return ScreenPoint{window->x + kDenyInset, allow->y};
}

bool clickOnConsentHeading(pid_t pid) {
  const auto window = consentWindowOf(pid);
  return window && clickAt(window->x + window->width / 2, window->y + kHeadingDepth);
}

}  // namespace kelvo::testing
