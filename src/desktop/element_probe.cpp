#include "desktop/element_probe.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <variant>

#include "base/text.hpp"

namespace kelvo {
namespace {

namespace ax = platform::ax;
using platform::AxElement;

constexpr int kWindowContextSteps = 12;
constexpr int kNearestButtonSteps = 4;

}  // namespace

bool isButtonRole(std::string_view role) {
  static constexpr std::array<std::string_view, 6> kButtonRoles = {
      "AXButton", "AXLink", "AXMenuItem", "AXMenuButton", "AXCheckBox", "AXRadioButton"};
  for (auto candidate : kButtonRoles) {
    if (role == candidate) return true;
  }
  return false;
}

AXElementProbe::AXElementProbe(platform::Accessibility& accessibility,
                               platform::DesktopPermissions& permissions,
                               platform::Workspace& workspace,
                               std::optional<std::string> ownBundleId)
    : accessibility_(accessibility),
      permissions_(permissions),
      workspace_(workspace),
      ownBundleId_(std::move(ownBundleId)) {}

bool AXElementProbe::trusted() const {
  return permissions_.current().accessibility;
}

std::optional<std::string> AXElementProbe::text(const AxElement& element, std::string_view name) {
  auto value = platform::readText(accessibility_, element, name);
  if (!value || value->empty()) return std::nullopt;
  return base::validUtf8(*value);
}

std::pair<std::optional<std::string>, bool> AXElementProbe::windowContext(
    const AxElement& element) {
  AxElement current = element;
  for (int step = 0; step < kWindowContextSteps && current; ++step) {
    const auto role = text(current, ax::kRole);
    if (role == "AXSheet") return {text(current, ax::kSubrole), true};
    if (role == "AXWindow") return {text(current, ax::kSubrole), false};
    current = platform::readElement(accessibility_, current, ax::kParent);
  }
  return {std::nullopt, false};
}

AxElement AXElementProbe::nearestButton(const AxElement& element) {
  AxElement current = element;
  for (int step = 0; step < kNearestButtonSteps && current; ++step) {
    if (auto role = text(current, ax::kRole); role && isButtonRole(*role)) return current;
    current = platform::readElement(accessibility_, current, ax::kParent);
  }
  return {};
}

ProbedElement AXElementProbe::describe(const AxElement& element) {
  const std::int32_t pid = accessibility_.processId(element).value_or(0);
  auto [windowSubrole, inSheet] = windowContext(element);
  ProbedElement probed;
  probed.role = text(element, ax::kRole).value_or("");
  probed.subrole = text(element, ax::kSubrole);
  probed.title = text(element, ax::kTitle);
  probed.label = text(element, ax::kDescription);
  probed.help = text(element, ax::kHelp);
  probed.identifier = text(element, ax::kIdentifier);
  if (pid != 0) {
    if (auto app = workspace_.application(pid); app && !app->name.empty())
      probed.appName = app->name;
  }
  probed.windowSubrole = std::move(windowSubrole);
  probed.isInSheet = inSheet;
  return probed;
}

std::optional<ProbedElement> AXElementProbe::elementAt(double x, double y) {
  if (!trusted()) return std::nullopt;
  const AxElement hit = hitAt(x, y);
  if (!hit) return std::nullopt;
  AxElement button = nearestButton(hit);
  return describe(button ? button : hit);
}

AxElement AXElementProbe::hitAt(double x, double y) {
  // The system works in single-precision points.
  const double px = static_cast<float>(x);
  const double py = static_cast<float>(y);
  const auto windows = workspace_.windows(/*onScreenOnly=*/true);
  if (!windows) {
    // Without the window list the front window is unknown: the desktop-wide search decides.
    auto hit = accessibility_.elementAtPoint(px, py);
    return hit ? *hit : AxElement{};
  }
  const base::Point point{px, py};
  const auto ownPid = workspace_.ownPid();
  const auto front = std::find_if(windows->begin(), windows->end(), [&](const auto& window) {
    const bool overlay = window.pid == ownPid && window.layer > platform::kHighestInteractiveLayer;
    return !overlay && window.frame.contains(point);
  });
  if (front == windows->end() || front->pid <= 0) return {};
  // An application without an accessibility tree has nothing to name, and windows it covers
  // are out of reach.
  const AxElement application = accessibility_.applicationElement(front->pid);
  if (!application) return {};
  const AxElement window = windowElement(application, *front, point);
  if (!window) return {};
  auto hit = accessibility_.elementAtPointIn(window, px, py);
  return hit ? *hit : AxElement{};
}

AxElement AXElementProbe::windowElement(const AxElement& application,
                                        const platform::WindowEntry& window, base::Point point) {
  // The accessibility windows carry no window-system id: of those under the point, the one
  // whose frame is nearest the listed window's is taken (the listed frame includes the window
  // manager's decorations).
  const auto candidates = platform::readElements(accessibility_, application, ax::kWindows);
  if (!candidates) return {};
  AxElement best;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const auto& candidate : *candidates) {
    const auto position = accessibility_.attribute(candidate, ax::kPosition);
    const auto size = accessibility_.attribute(candidate, ax::kSize);
    if (!position || !size) continue;
    const auto* origin = std::get_if<base::Point>(&*position);
    const auto* extent = std::get_if<base::Size>(&*size);
    if (origin == nullptr || extent == nullptr) continue;
    const base::Rect frame{origin->x, origin->y, extent->width, extent->height};
    if (!frame.contains(point)) continue;
    const auto& listed = window.frame;
    const double distance = std::abs(frame.x - listed.x) + std::abs(frame.y - listed.y) +
                            std::abs(frame.width - listed.width) +
                            std::abs(frame.height - listed.height);
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

std::optional<ProbedElement> AXElementProbe::hitElementAt(double x, double y) {
  if (!trusted()) return std::nullopt;
  const AxElement hit = hitAt(x, y);
  if (!hit) return std::nullopt;
  return describe(hit);
}

std::optional<ProbedElement> AXElementProbe::focusedElement() {
  if (!trusted()) return std::nullopt;
  auto front = workspace_.frontmostApplication();
  if (!front) return std::nullopt;
  const AxElement application = accessibility_.applicationElement(front->pid);
  if (!application) return std::nullopt;
  const AxElement focused =
      platform::readElement(accessibility_, application, ax::kFocusedUIElement);
  if (!focused) return std::nullopt;
  return describe(focused);
}

std::optional<ProbedElement> AXElementProbe::frontmostDialog() {
  if (!trusted()) return std::nullopt;
  auto front = workspace_.frontmostApplication();
  if (!front) return std::nullopt;
  // A focused panel of this application is never someone else's dialog.
  if (front->bundleId == ownBundleId_) return std::nullopt;
  const AxElement application = accessibility_.applicationElement(front->pid);
  if (!application) return std::nullopt;
  const AxElement window = platform::readElement(accessibility_, application, ax::kFocusedWindow);
  if (!window) return std::nullopt;
  const ProbedElement d = describe(window);
  static constexpr std::array<std::string_view, 3> kDialogSubroles = {"AXDialog", "AXSystemDialog",
                                                                      "AXSystemFloatingWindow"};
  bool dialog = d.role == "AXSheet";
  for (auto subrole : kDialogSubroles) dialog = dialog || d.subrole == subrole;
  if (!dialog) return std::nullopt;
  ProbedElement result;
  result.role = d.role;
  result.subrole = d.subrole;
  result.title = d.title;
  result.appName = front->name.empty() ? std::nullopt : std::optional(front->name);
  result.windowSubrole = d.subrole;
  result.isInSheet = d.role == "AXSheet";
  return result;
}

std::optional<ElementProbing::App> AXElementProbe::frontmostApp() {
  auto front = workspace_.frontmostApplication();
  if (!front || !front->bundleId) return std::nullopt;
  return App{*front->bundleId, front->name.empty() ? *front->bundleId : front->name};
}

}  // namespace kelvo
