// "actions.perform": one run at a time, every action through its checks, the owner's
// confirmations, then the input driver and the agent cursor.
#include <algorithm>
#include <cctype>
#include <string>
#include <variant>

#include <boost/json/object.hpp>

#include "base/text.hpp"
#include "commands/agent_cursor_presenting.hpp"
#include "commands/frontmost_app.hpp"
#include "commands/required_service.hpp"
#include "commands/rpc_router.hpp"
#include "commands/submit_button_heuristic.hpp"
#include "desktop/dangerous_shortcuts.hpp"
#include "desktop/element_probe.hpp"
#include "desktop/hidden_app_guard.hpp"
#include "desktop/input_driving.hpp"
#include "desktop/own_ui_guard.hpp"
#include "platform/hop.hpp"
#include "platform/localization.hpp"
#include "platform/workspace.hpp"

namespace kelvo {

RpcRouter::ControlRun::ControlRun(RpcRouter& router) : busy_(router.controlBusy_) {
  if (busy_) refuse(AgentError::machineBusy);
  busy_ = true;
}

namespace {

using platform::Task;
using Point = InputAction::Point;

constexpr std::int64_t kConfirmationTimeoutMs = 60000;
constexpr auto kFirstActionFrontmostWait = std::chrono::seconds(2);
constexpr auto kFrontmostPoll = std::chrono::milliseconds(50);
constexpr auto kSetValuePause = std::chrono::milliseconds(60);

base::Point screenPoint(Point p) {
  return {p.x, p.y};
}

Point centre(const UiElementInfo& element) {
  return {element.frame.x + element.frame.w / 2, element.frame.y + element.frame.h / 2};
}

// The point a pointer action acts at (a drag: where it starts); none for the other kinds.
std::optional<Point> pointOf(const InputAction& action) {
  return std::visit(
      [](const auto& a) -> std::optional<Point> {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, InputAction::Drag>) {
          return a.from;
        } else if constexpr (requires {
                               a.x;
                               a.y;
                             }) {
          return Point{a.x, a.y};
        } else {
          return std::nullopt;
        }
      },
      action.value);
}

// The refusals of an element click, built outside the coroutines (GCC 12 mishandles braced
// initialisers there).
DetailedAgentError snapshotAppNotFrontmost(const std::string& expected,
                                           const std::optional<ElementProbing::App>& front) {
  const std::string shown = front ? front->name : std::string("Another app");
  DetailedAgentError::Details details{{"expected", expected},
                                      {"actual", front ? front->bundleId : std::string()},
                                      {"actualName", front ? front->name : std::string()}};
  return DetailedAgentError(AgentError::appNotFrontmost,
                            shown + " is in front, but the snapshot was taken in " + expected + ".",
                            std::move(details));
}

DetailedAgentError differentElement(const std::string& elementId, const UiElementInfo& expected,
                                    const std::optional<ProbedElement>& found) {
  DetailedAgentError::Details details{{"elementId", elementId},
                                      {"expectedRole", expected.role},
                                      {"actualRole", found ? found->role : std::string()}};
  return DetailedAgentError(AgentError::snapshotExpired,
                            "A different element is at this spot now. Read the screen tree again.",
                            std::move(details));
}

std::int64_t characters(const std::string& text) {
  return static_cast<std::int64_t>(base::graphemeCount(text));
}

// One "actions.perform" request being served: each action through its checks, the owner's
// confirmations, then the input driver and the agent cursor. Lives on the router's executor for
// the length of the run.
class ActionRun {
 public:
  explicit ActionRun(RpcRouter& router) : router_(router), desktop_(router.desktop()) {}

  // Any refusal ends the run, and what was done stays done.
  Task<boost::json::value> perform(const RpcFrame& frame);

 private:
  // The expected application in front: waited for up to 2 s before the first action, looked at
  // once before later ones.
  Task<void> expectFrontmost(const std::string& expected, std::size_t index);
  // Refuses actions while a question or a link offer waits, on this application's own interface,
  // and on hidden applications.
  Task<void> checkHiddenApps(const InputAction& action);
  // Keys may go where they would go now: not to this application (in front, or holding the
  // keyboard: its focus or a pop-up of its own), not to a hidden one.
  Task<void> checkFrontmostTarget();
  // A pointer may act at `at`: not on a hidden application's window nor on this one's.
  Task<void> checkPointTarget(Point at);
  // Between the paced steps of typing and of a drag (on the router's executor): paused or
  // unavailable, a link offer or a question on show, then the target checks for the point the
  // drag reaches next, or for the front application while typing. Passed to the input driver as
  // its StepCheck.
  std::function<Task<void>(std::optional<Point>)> stepCheck();
  // Asks the owner before a risky click, element click or key chord.
  Task<void> confirmAction(const InputAction& action,
                           const std::optional<ConnectionFacts>& connection);
  Task<void> confirmClick(Point at, const std::optional<ConnectionFacts>& connection);
  Task<void> confirmKeys(const std::vector<std::string>& keys,
                         const std::optional<ConnectionFacts>& connection);
  Task<void> execute(const InputAction& action);
  // The element of a stored snapshot: snapshotExpired for an unknown or expired snapshot,
  // invalidRequest for an element the snapshot lacks.
  const UiElementInfo& element(const std::string& snapshotId, const std::string& elementId);
  Task<void> clickElement(const std::string& snapshotId, const std::string& elementId);
  Task<void> setValue(const std::string& snapshotId, const std::string& elementId,
                      const std::string& text);
  Task<void> sleepMonotonic(std::chrono::milliseconds duration);
  AgentCursorPresenting& cursor();

  RpcRouter& router_;
  const RpcRouter::Desktop& desktop_;
  // The request's connection, for whom a button goes down.
  InputDriving::Holder holder_;
};

Task<void> ActionRun::sleepMonotonic(std::chrono::milliseconds duration) {
  if (duration <= std::chrono::milliseconds::zero()) co_return;
  platform::Timer timer(require(desktop_.monotonic), router_.executor());
  co_await platform::sleepFor(timer, duration);
}

Task<boost::json::value> ActionRun::perform(const RpcFrame& frame) {
  // Everything is read before anything is done.
  ActionsParams request = ActionsParams::read(frame.params);
  holder_ = frame.connectionId;
  require(desktop_.input);
  require(desktop_.probe);
  require(desktop_.ownUi);
  require(desktop_.hiddenGuard);
  require(desktop_.monotonic);

  const RpcRouter::ControlRun control(router_);

  const std::optional<ConnectionFacts> connection = co_await router_.connectionOf(frame);
  co_await router_.onMain([](RouterState& state) { state.markWorking(); });
  if (desktop_.agentActed) {
    const std::string platformName = connection ? connection->platformName : std::string();
    co_await desktop_.agentActed(frame.connectionId, platformName);
  }

  for (std::size_t index = 0; index < request.actions.size(); ++index) {
    const InputAction& action = request.actions[index];
    co_await router_.assertReady();
    if (!router_.permissions().accessibility) refuse(AgentError::permissionMissing);
    if (request.expectBundleId) co_await expectFrontmost(*request.expectBundleId, index);
    co_await checkHiddenApps(action);
    // Only connected mode with a known connection asks (confirmIfAsked decides).
    if (router_.mode() == AgentMode::connected && connection) {
      co_await confirmAction(action, connection);
    }
    co_await execute(action);
  }

  if (connection) {
    // The application acted in is the front one, never this program: its windows and overlays
    // take no agent's input, and the window manager may have handed the focus to one of them when
    // the owner's window went.
    std::optional<std::string> appName;
    if (auto front = desktop_.probe->frontmostApp();
        front && front->bundleId != platform::kOwnBundleId) {
      appName = front->name;
    }
    co_await router_.onMain([&](RouterState& state) {
      state.logActions(*connection, request.actions, appName, frame.agentName);
    });
  }
  co_return boost::json::object{{"ok", true}};
}

Task<void> ActionRun::expectFrontmost(const std::string& expected, std::size_t index) {
  ElementProbing& probe = *desktop_.probe;
  const platform::Duration timeout =
      index == 0 ? platform::Duration(kFirstActionFrontmostWait) : platform::Duration::zero();
  auto current = [&probe]() -> std::optional<std::string> {
    if (auto front = probe.frontmostApp()) return front->bundleId;
    return std::nullopt;
  };
  const FrontmostApp::Outcome outcome = co_await FrontmostApp::waitUntilFrontmost(
      expected, timeout, kFrontmostPoll, *desktop_.monotonic, current);
  if (!outcome.matched) throw router_.notFrontmost(expected, index);
}

Task<void> ActionRun::checkHiddenApps(const InputAction& action) {
  HiddenAppGuard& hidden = *desktop_.hiddenGuard;
  const auto kind = action.kind();
  if (kind == InputAction::Kind::wait) {
    co_await hidden.assertFrontmostAllowed();
    co_return;
  }
  // The owner is deciding a link or a question: input now could land in the window that asks.
  router_.assertOwnerNotAsked();
  switch (kind) {
    case InputAction::Kind::type:
    case InputAction::Kind::key:
    case InputAction::Kind::setValue:
      co_await checkFrontmostTarget();
      co_return;
    case InputAction::Kind::clickElement:
      co_await hidden.assertFrontmostAllowed();
      co_return;
    default:
      co_await checkPointTarget(*pointOf(action));
      co_return;
  }
}

Task<void> ActionRun::checkFrontmostTarget() {
  const auto front = desktop_.probe->frontmostApp();
  const std::optional<std::string> frontId = front ? std::optional(front->bundleId) : std::nullopt;
  if (frontId == platform::kOwnBundleId) refuse(AgentError::kelvoUiProtected);
  // The front application is not where keys go while a pop-up of this program takes them, or its
  // window has the focus while another application's stays active.
  desktop_.ownUi->assertKeysAllowed();
  co_await desktop_.hiddenGuard->assertFrontmostAllowed();
}

Task<void> ActionRun::checkPointTarget(Point at) {
  co_await desktop_.hiddenGuard->assertPointAllowed(screenPoint(at));
  desktop_.ownUi->assertClickAllowed(screenPoint(at));
}

std::function<Task<void>(std::optional<Point>)> ActionRun::stepCheck() {
  return [this](std::optional<Point> next) -> Task<void> {
    co_await platform::runOn(router_.executor(), [this, &next]() -> Task<void> {
      co_await router_.assertReady();
      // An offer or a question that came up meanwhile stops the action here, as a pause does.
      router_.assertOwnerNotAsked();
      if (next) {
        co_await checkPointTarget(*next);
      } else {
        co_await checkFrontmostTarget();
      }
    });
  };
}

Task<void> ActionRun::confirmAction(const InputAction& action,
                                    const std::optional<ConnectionFacts>& connection) {
  if (const auto* clickElement = action.as<InputAction::ClickElement>()) {
    const UiElementInfo& target = element(clickElement->snapshotId, clickElement->elementId);
    co_await confirmClick(centre(target), connection);
  } else if (const auto* key = action.as<InputAction::Key>()) {
    co_await confirmKeys(key->keys, connection);
  } else if (const auto* click = action.as<InputAction::Click>();
             click && click->button == InputAction::MouseButton::left) {
    co_await confirmClick({click->x, click->y}, connection);
  }
}

Task<void> ActionRun::confirmClick(Point at, const std::optional<ConnectionFacts>& connection) {
  const auto probed = desktop_.probe->elementAt(at.x, at.y);
  if (!probed) co_return;
  const auto subject = SubmitButtonHeuristic::classify(*probed);
  if (!subject) co_return;
  co_await router_.confirmIfAsked(connection, *subject, kConfirmationTimeoutMs);
}

Task<void> ActionRun::confirmKeys(const std::vector<std::string>& keys,
                                  const std::optional<ConnectionFacts>& connection) {
  ElementProbing& probe = *desktop_.probe;
  const auto front = probe.frontmostApp();
  const std::string appName = front && !front->name.empty() ? front->name : L("common.app");
  const auto meaning =
      DangerousShortcuts::meaning(keys, front ? std::optional(front->bundleId) : std::nullopt);
  if (meaning) {
    co_await router_.confirmIfAsked(
        connection,
        ConfirmationSubject::keyShortcut(DangerousShortcuts::normalize(keys), appName, *meaning),
        kConfirmationTimeoutMs);
    co_return;
  }
  if (!DangerousShortcuts::activatesFocusedControl(keys)) co_return;
  if (const auto dialog = probe.frontmostDialog()) {
    const std::string key = DangerousShortcuts::normalize(keys);
    auto subject = ConfirmationSubject::dialogButton(L("confirm.defaultButton", key),
                                                     dialog->appName.value_or(appName));
    co_await router_.confirmIfAsked(connection, std::move(subject), kConfirmationTimeoutMs);
    co_return;
  }
  const auto focused = probe.focusedElement();
  if (!focused) co_return;
  const auto subject = SubmitButtonHeuristic::classify(*focused);
  if (!subject) co_return;
  co_await router_.confirmIfAsked(connection, *subject, kConfirmationTimeoutMs);
}

const UiElementInfo& ActionRun::element(const std::string& snapshotId,
                                        const std::string& elementId) {
  const auto found = router_.snapshots().find(snapshotId);
  if (found == router_.snapshots().end()) refuse(AgentError::snapshotExpired);
  if (found->second.isExpired(router_.now())) refuse(AgentError::snapshotExpired);
  for (const auto& candidate : found->second.elements) {
    if (candidate.id == elementId) return candidate;
  }
  refuse(AgentError::invalidRequest);
}

Task<void> ActionRun::execute(const InputAction& action) {
  InputDriving& input = *desktop_.input;
  AgentCursorPresenting& cursor = this->cursor();
  using Kind = InputAction::Kind;
  switch (action.kind()) {
    case Kind::move: {
      const auto& a = *action.as<InputAction::Move>();
      co_await cursor.approach({a.x, a.y});
      input.move({a.x, a.y});
      co_return;
    }
    case Kind::click: {
      const auto& a = *action.as<InputAction::Click>();
      co_await cursor.approach({a.x, a.y});
      input.click({a.x, a.y}, a.button, a.count, a.modifiers);
      cursor.clicked({a.x, a.y}, a.count);
      co_return;
    }
    case Kind::mouseDown: {
      const auto& a = *action.as<InputAction::MouseDown>();
      co_await cursor.approach({a.x, a.y});
      input.mouseDown({a.x, a.y}, a.button, holder_);
      cursor.clicked({a.x, a.y}, 1);
      // A pause or the owner's turn that came while the button went down may have let go of the
      // held buttons before this one was down: it is let go of here.
      try {
        co_await router_.assertReady();
        router_.assertOwnerNotAsked();
      } catch (...) {
        input.releaseHeld();
        throw;
      }
      co_return;
    }
    case Kind::mouseUp: {
      const auto& a = *action.as<InputAction::MouseUp>();
      co_await cursor.approach({a.x, a.y});
      input.mouseUp({a.x, a.y}, a.button);
      co_return;
    }
    case Kind::drag: {
      const auto& a = *action.as<InputAction::Drag>();
      // Bounded as a wait is: one drag may not hold the run for longer than kMaxWait.
      const std::int64_t durationMs =
          std::min<std::int64_t>(a.durationMs, RpcRouter::kMaxWait.count());
      co_await cursor.approach(a.from);
      cursor.dragged(a.from, a.to, durationMs);
      InputDriving::StepCheck between = stepCheck();
      co_await input.drag(a.from, a.to, a.button, durationMs, std::move(between));
      co_return;
    }
    case Kind::scroll: {
      const auto& a = *action.as<InputAction::Scroll>();
      co_await cursor.approach({a.x, a.y});
      input.scroll({a.x, a.y}, a.dx, a.dy);
      cursor.scrolled({a.x, a.y});
      co_return;
    }
    case Kind::type: {
      const auto& a = *action.as<InputAction::Type>();
      cursor.typed(characters(a.text));
      InputDriving::StepCheck between = stepCheck();
      co_await input.type(a.text, std::move(between));
      co_return;
    }
    case Kind::key: {
      const auto& a = *action.as<InputAction::Key>();
      cursor.pressed(a.keys);
      input.pressKeys(a.keys);
      co_return;
    }
    case Kind::wait: {
      // Bounded: one action may not hold the run for longer than kMaxWait.
      const auto ms = std::clamp<std::int64_t>(action.as<InputAction::Wait>()->ms, 0,
                                               RpcRouter::kMaxWait.count());
      co_await sleepMonotonic(std::chrono::milliseconds(ms));
      co_return;
    }
    case Kind::clickElement: {
      const auto& a = *action.as<InputAction::ClickElement>();
      co_await clickElement(a.snapshotId, a.elementId);
      co_return;
    }
    case Kind::setValue: {
      const auto& a = *action.as<InputAction::SetValue>();
      co_await setValue(a.snapshotId, a.elementId, a.text);
      co_return;
    }
  }
}

Task<void> ActionRun::clickElement(const std::string& snapshotId, const std::string& elementId) {
  // A copy: the snapshot store may change while this suspends.
  const UiElementInfo target = element(snapshotId, elementId);
  const UiTreeSnapshot& snapshot = router_.snapshots().at(snapshotId);
  ElementProbing& probe = *desktop_.probe;
  if (snapshot.app) {
    const std::string expected = snapshot.app->bundleId;
    const auto front = probe.frontmostApp();
    if (!FrontmostApp::matches(expected, front ? std::optional(front->bundleId) : std::nullopt)) {
      throw snapshotAppNotFrontmost(expected, front);
    }
  }
  const Point c = centre(target);
  co_await desktop_.hiddenGuard->assertPointAllowed(screenPoint(c));
  desktop_.ownUi->assertClickAllowed(screenPoint(c));
  const auto found = probe.elementAt(c.x, c.y);
  // The element may sit inside a button or link, which the probe reports in its place: the
  // element actually hit counts as well.
  bool same = found && RpcRouter::sameElement(*found, target);
  if (!same && found) {
    const auto hit = probe.hitElementAt(c.x, c.y);
    same = hit && RpcRouter::sameElement(*hit, target);
  }
  if (!same) throw differentElement(elementId, target, found);
  AgentCursorPresenting& cursor = this->cursor();
  co_await cursor.approach(c);
  desktop_.input->click(c, InputAction::MouseButton::left, 1, {});
  cursor.clicked(c, 1);
}

Task<void> ActionRun::setValue(const std::string& snapshotId, const std::string& elementId,
                               const std::string& text) {
  const UiElementInfo target = element(snapshotId, elementId);
  co_await desktop_.hiddenGuard->assertFrontmostAllowed();
  const Point c = centre(target);
  // The click lands wherever the centre is now: the same point checks as any click.
  co_await desktop_.hiddenGuard->assertPointAllowed(screenPoint(c));
  desktop_.ownUi->assertClickAllowed(screenPoint(c));
  AgentCursorPresenting& cursor = this->cursor();
  InputDriving& input = *desktop_.input;
  co_await cursor.approach(c);
  input.click(c, InputAction::MouseButton::left, 1, {});
  cursor.clicked(c, 1);
  co_await sleepMonotonic(kSetValuePause);
  input.pressKeys({"cmd", "a"});
  cursor.typed(characters(text));
  InputDriving::StepCheck between = stepCheck();
  co_await input.type(text, std::move(between));
}

AgentCursorPresenting& ActionRun::cursor() {
  static NoAgentCursor none;
  return desktop_.cursor != nullptr ? *desktop_.cursor : none;
}

}  // namespace
}  // namespace kelvo

namespace kelvo::handlers {

platform::Task<boost::json::value> actionsPerform(RpcRouter& router, const RpcFrame& frame) {
  ActionRun run(router);
  co_return co_await run.perform(frame);
}

}  // namespace kelvo::handlers
