#include "desktop/accessibility_tree.hpp"

#include <cmath>

#include "platform/text.hpp"
#include "protocol/agent_error.hpp"

namespace kelvo {
namespace {

namespace ax = platform::ax;
using platform::AxElement;
using platform::AxError;
using platform::AxValue;

constexpr std::size_t kMaxValueCharacters = 200;
constexpr std::chrono::milliseconds kSwitchOnWait{150};
constexpr std::chrono::milliseconds kRewalkWait{300};
constexpr int kExtraWalks = 12;
constexpr std::chrono::seconds kFreshLaunch{15};

// Texts go out on the wire as JSON strings: ill-formed UTF-8 is repaired here, once.
std::optional<std::string> cleanText(std::optional<std::string> text) {
  if (text) *text = platform::validUtf8(*text);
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

  // A read through the API that notes a time-out.
  Expected<AxValue, AxError> read(platform::Accessibility& api, const AxElement& element,
                                  std::string_view name) {
    auto value = api.attribute(element, name);
    if (!value && value.error() == AxError::timedOut) timedOut = true;
    return value;
  }
  template <class T>
  std::optional<T> readAs(platform::Accessibility& api, const AxElement& element,
                          std::string_view name) {
    auto value = read(api, element, name);
    if (!value) return std::nullopt;
    if (auto* typed = std::get_if<T>(&*value)) return std::move(*typed);
    return std::nullopt;
  }
};

void AccessibilityTree::walk(const AxElement& element, std::int64_t depth, WalkState& state) {
  auto& api = services_.accessibility;
  if (depth > maxDepth || state.collected.size() >= static_cast<std::size_t>(maxElements) ||
      services_.monotonic.now() > state.deadline || state.timedOut) {
    state.truncated = true;
    return;
  }
  if (auto info = describe(element, state.counter, state.interactiveOnly, state)) {
    state.collected.push_back(std::move(*info));
    ++state.counter;
  }
  auto children = state.readAs<std::vector<AxElement>>(api, element, ax::kChildren);
  if (!children) return;
  for (const auto& child : *children) {
    walk(child, depth + 1, state);
    if (state.truncated) return;
  }
}

std::optional<UiElementInfo> AccessibilityTree::describe(const AxElement& element,
                                                         std::size_t index, bool interactiveOnly,
                                                         WalkState& state) {
  auto& api = services_.accessibility;
  auto role = state.readAs<std::string>(api, element, ax::kRole);
  if (!role) return std::nullopt;
  if (interactiveOnly && !interactiveRoles().contains(*role)) return std::nullopt;

  // Frame: both reads must answer; a value of another kind leaves its numbers at 0.
  auto position = state.read(api, element, ax::kPosition);
  if (!position) return std::nullopt;
  auto size = state.read(api, element, ax::kSize);
  if (!size) return std::nullopt;
  UiElementInfo::Frame frame;
  if (const auto* p = std::get_if<platform::AxPoint>(&*position)) {
    frame.x = finiteOrZero(p->x);
    frame.y = finiteOrZero(p->y);
  }
  if (const auto* s = std::get_if<platform::AxSize>(&*size)) {
    frame.w = finiteOrZero(s->w);
    frame.h = finiteOrZero(s->h);
  }
  if (!(frame.w > 0) || !(frame.h > 0)) return std::nullopt;

  // The identifier first: a backend may bring the title and description along with it.
  auto identifier = cleanText(state.readAs<std::string>(api, element, ax::kIdentifier));
  auto title = cleanText(state.readAs<std::string>(api, element, ax::kTitle));
  auto description = cleanText(state.readAs<std::string>(api, element, ax::kDescription));
  std::vector<std::string> actions;
  if (auto names = api.actionNames(element)) {
    for (auto& name : *names) actions.push_back(platform::validUtf8(name));
  } else if (names.error() == AxError::timedOut) {
    state.timedOut = true;
  }

  // The value read for the check is the one reported: each read is a round trip.
  std::optional<std::string> valueText;
  bool valueRead = false;
  if (containerRoles().contains(*role) && actions.empty()) {
    auto visible = [](const std::optional<std::string>& text) {
      return text && !platform::trimWhitespaceAndNewlines(*text).empty();
    };
    if (!visible(title) && !visible(description)) {
      valueText = state.readAs<std::string>(api, element, ax::kValue);
      valueRead = true;
      if (!visible(valueText)) return std::nullopt;
    }
  }

  std::optional<std::string> value;
  if (*role != "AXSecureTextField") {
    if (!valueRead) valueText = state.readAs<std::string>(api, element, ax::kValue);
    if (valueText) {
      value = platform::prefixGraphemes(platform::validUtf8(*valueText), kMaxValueCharacters);
    }
  }
  auto subrole = cleanText(state.readAs<std::string>(api, element, ax::kSubrole));
  const bool enabled = state.readAs<bool>(api, element, ax::kEnabled).value_or(true);
  const bool focused = state.readAs<bool>(api, element, ax::kFocused).value_or(false);

  UiElementInfo info;
  info.id = UiElementInfo::elementId(index);
  info.role = platform::validUtf8(*role);
  info.subrole = std::move(subrole);
  info.title = std::move(title);
  info.elementDescription = std::move(description);
  info.value = std::move(value);
  info.identifier = std::move(identifier);
  info.frame = frame;
  info.enabled = enabled;
  info.focused = focused;
  info.actions = std::move(actions);
  return info;
}

AccessibilityTree::Walk AccessibilityTree::walkOnce(const AxElement& application, Scope scope,
                                                    bool interactiveOnly) {
  auto& api = services_.accessibility;
  WalkState state;
  state.interactiveOnly = interactiveOnly;
  state.deadline = platform::saturatingAdd(
      services_.monotonic.now(),
      std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(totalTimeout)));

  std::vector<AxElement> roots;
  switch (scope) {
    case Scope::frontmost:
    case Scope::menuBar: {
      auto root = state.readAs<AxElement>(
          api, application, scope == Scope::frontmost ? ax::kFocusedWindow : ax::kMenuBar);
      roots.push_back(root && *root ? *root : application);
      break;
    }
    case Scope::allWindows:
      roots = state.readAs<std::vector<AxElement>>(api, application, ax::kWindows)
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
