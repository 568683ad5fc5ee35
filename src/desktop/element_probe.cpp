#include "desktop/element_probe.hpp"

#include <array>

#include "platform/text.hpp"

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
  return platform::validUtf8(*value);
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
  // The system works in single-precision points.
  auto hit = accessibility_.elementAtPoint(static_cast<float>(x), static_cast<float>(y));
  if (!hit || !*hit) return std::nullopt;
  AxElement button = nearestButton(*hit);
  return describe(button ? button : *hit);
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
