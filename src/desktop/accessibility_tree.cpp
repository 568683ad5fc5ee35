#include "desktop/accessibility_tree.hpp"

#include <cmath>

#include "base/text.hpp"
#include "platform/hop.hpp"
#include "protocol/agent_error.hpp"

namespace kelvo {
namespace {

namespace ax = platform::ax;
using platform::AxElement;
using platform::AxError;

constexpr std::size_t kMaxValueCharacters = 200;
constexpr std::chrono::milliseconds kSwitchOnWait{150};
constexpr std::chrono::milliseconds kRewalkWait{300};
constexpr int kExtraWalks = 12;
constexpr std::chrono::seconds kFreshLaunch{15};

// Texts go out on the wire as JSON strings: ill-formed UTF-8 is repaired here, once.
std::optional<std::string> cleanText(std::optional<std::string> text) {
  if (text) *text = base::validUtf8(*text);
  return text;
}

double finiteOrZero(double n) {
  return std::isfinite(n) ? n : 0.0;
}

platform::Task<void> pause(platform::Clock& clock, std::chrono::milliseconds delay) {
  auto executor = co_await boost::asio::this_coro::executor;
  platform::Timer timer(clock, executor);
  // A cancelled wait simply ends early; the snapshot goes on.
  (void)co_await platform::sleepFor(timer, delay);
}

}  // namespace

const std::unordered_set<std::string>& AccessibilityTree::containerRoles() {
  static const std::unordered_set<std::string> roles = {"AXGroup", "AXLayoutArea", "AXLayoutItem",
                                                        "AXSplitGroup", "AXUnknown"};
  return roles;
}

const std::unordered_set<std::string>& AccessibilityTree::interactiveRoles() {
  static const std::unordered_set<std::string> roles = {
      "AXButton",   "AXTextField",   "AXTextArea",    "AXSecureTextField",    "AXLink",
      "AXCheckBox", "AXRadioButton", "AXPopUpButton", "AXMenuItem",           "AXMenuButton",
      "AXComboBox", "AXSlider",      "AXTab",         "AXDisclosureTriangle", "AXSegmentedControl"};
  return roles;
}

bool AccessibilityTree::looksUnbuilt(const std::vector<UiElementInfo>& elements) {
  for (const auto& element : elements) {
    if (element.role != "AXButton" || !(element.frame.w <= 20) || !(element.frame.h <= 20)) {
      return false;
    }
  }
  return true;
}

AccessibilityTree::AccessibilityTree(Services services) : services_(std::move(services)) {}

struct AccessibilityTree::WalkState {
  platform::Duration deadline{};
  bool interactiveOnly = false;
  std::size_t counter = 0;
  std::vector<UiElementInfo> collected;
  bool truncated = false;
  bool timedOut = false;  // an application stopped answering: the walk ends at the next element

  // Notes a time-out of a failed call.
  template <class T>
  Expected<T, AxError> noted(Expected<T, AxError> result) {
    if (!result && result.error() == AxError::timedOut) timedOut = true;
    return result;
  }
};

void AccessibilityTree::walk(const AxElement& element, std::int64_t depth, WalkState& state) {
  auto& api = services_.accessibility;
  if (depth > maxDepth || state.collected.size() >= static_cast<std::size_t>(maxElements) ||
      services_.monotonic.now() > state.deadline || state.timedOut) {
    state.truncated = true;
    return;
  }
  const auto info = state.noted(api.describe(element));
  if (!info) return;
  if (auto described = describe(element, *info, state.counter, state.interactiveOnly, state)) {
    state.collected.push_back(std::move(*described));
    ++state.counter;
  }
  if (info->childCount == std::size_t{0}) return;
  const auto children = state.noted(api.children(element));
  if (!children) return;
  for (const auto& child : *children) {
    walk(child, depth + 1, state);
    if (state.truncated) return;
  }
}

std::optional<UiElementInfo> AccessibilityTree::describe(const AxElement& element,
                                                         const platform::AxElementInfo& read,
                                                         std::size_t index, bool interactiveOnly,
                                                         WalkState& state) {
  if (!read.role) return std::nullopt;
  const std::string& role = *read.role;
  if (interactiveOnly && !interactiveRoles().contains(role)) return std::nullopt;

  // Frame: both position and size must answer.
  if (!read.frame) return std::nullopt;
  ElementFrame frame;
  frame.x = finiteOrZero(read.frame->origin.x);
  frame.y = finiteOrZero(read.frame->origin.y);
  frame.w = finiteOrZero(read.frame->size.width);
  frame.h = finiteOrZero(read.frame->size.height);
  if (!(frame.w > 0) || !(frame.h > 0)) return std::nullopt;

  auto identifier = cleanText(read.identifier);
  auto title = cleanText(read.title);
  auto description = cleanText(read.description);
  std::vector<std::string> actions;
  if (const auto& names = state.noted(services_.accessibility.actionNames(element))) {
    for (const auto& name : *names) actions.push_back(base::validUtf8(name));
  }

  // Only a value that is text counts.
  std::optional<std::string> valueText;
  if (const auto* text = read.value ? std::get_if<std::string>(&*read.value) : nullptr) {
    valueText = *text;
  }
  if (containerRoles().contains(role) && actions.empty()) {
    auto visible = [](const std::optional<std::string>& text) {
      return text && !base::trimWhitespaceAndNewlines(*text).empty();
    };
    if (!visible(title) && !visible(description) && !visible(valueText)) return std::nullopt;
  }

  std::optional<std::string> value;
  if (role != "AXSecureTextField" && valueText) {
    value = base::prefixGraphemes(base::validUtf8(*valueText), kMaxValueCharacters);
  }

  UiElementInfo info;
  info.id = elementIdAt(index);
  info.role = base::validUtf8(role);
  info.subrole = cleanText(read.subrole);
  info.title = std::move(title);
  info.description = std::move(description);
  info.value = std::move(value);
  info.identifier = std::move(identifier);
  info.frame = frame;
  info.enabled = read.enabled.value_or(true);
  info.focused = read.focused.value_or(false);
  info.actions = std::move(actions);
  return info;
}

AccessibilityTree::Walk AccessibilityTree::walkOnce(const AxElement& application, Scope scope,
                                                    bool interactiveOnly) {
  auto& api = services_.accessibility;
  WalkState state;
  auto readAs = [&]<class T>(std::string_view name, std::type_identity<T>) -> std::optional<T> {
    const auto& value = state.noted(api.attribute(application, name));
    if (!value) return std::nullopt;
    if (const auto* typed = std::get_if<T>(&*value)) return *typed;
    return std::nullopt;
  };
  state.interactiveOnly = interactiveOnly;
  state.deadline = platform::saturatingAdd(
      services_.monotonic.now(),
      std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(totalTimeout)));

  std::vector<AxElement> roots;
  switch (scope) {
    case Scope::frontmost:
    case Scope::menuBar: {
      auto root = readAs(scope == Scope::frontmost ? ax::kFocusedWindow : ax::kMenuBar,
                         std::type_identity<AxElement>{});
      roots.push_back(root && *root ? *root : application);
      break;
    }
    case Scope::allWindows:
      roots = readAs(ax::kWindows, std::type_identity<std::vector<AxElement>>{})
                  .value_or(std::vector<AxElement>{});
      break;
  }
  for (const auto& root : roots) {
    walk(root, 0, state);
    if (state.truncated) break;
  }
  return {std::move(state.collected), state.truncated};
}

platform::Task<UiTreeSnapshot> AccessibilityTree::snapshot(Scope scope, bool interactiveOnly,
                                                           std::optional<std::int32_t> targetPid) {
  auto& services = services_;
  if (!services.permissions.current().accessibility) {
    throw AgentErrorException(AgentError::permissionMissing);
  }
  auto app = targetPid ? services.workspace.application(*targetPid)
                       : services.workspace.frontmostApplication();
  if (!app) throw AgentErrorException(AgentError::machineUnavailable);
  if (app->bundleId && co_await services.hiddenApps.isHidden(app->bundleId)) {
    throw AgentErrorException(AgentError::hiddenAppActive);
  }

  const std::int32_t pid = app->pid;
  const bool chromium = ElectronAccessibility::looksLikeChromium(app->bundleId, app->bundlePath);
  bool waited = false;
  if (chromium) {
    const bool recorded = co_await services.chromiumSwitch.isManagedByUs(pid);
    const bool on = co_await services.chromiumSwitch.enable(pid);
    if (on && !recorded) {
      co_await pause(services.monotonic, kSwitchOnWait);
      waited = true;
    }
  }

  int extraWalks = 0;
  if (chromium) {
    const bool fresh = app->launchDate && services.wall.now() - *app->launchDate < kFreshLaunch;
    if (waited || fresh) extraWalks = kExtraWalks;
  }

  Walk result;
  for (;;) {
    result = co_await platform::runOn(services.background, [&]() -> platform::Task<Walk> {
      Walk walked;
      services.accessibility.runExclusive([&] {
        const auto application = services.accessibility.applicationElement(pid);
        if (!application) return;
        services.accessibility.setMessagingTimeout(application, messagingTimeout);
        walked = walkOnce(application, scope, interactiveOnly);
      });
      co_return walked;
    });
    if (extraWalks == 0 || !looksUnbuilt(result.elements)) break;
    co_await pause(services.monotonic, kRewalkWait);
    --extraWalks;
  }

  UiTreeSnapshot snapshot;
  snapshot.snapshotId = UiTreeSnapshot::makeSnapshotId(services.random);
  if (app->bundleId) snapshot.app = UiTreeSnapshot::App{*app->bundleId, app->name};
  snapshot.elements = std::move(result.elements);
  snapshot.truncated = result.truncated;
  snapshot.createdAt = services.wall.now();
  co_return snapshot;
}

}  // namespace kelvo
