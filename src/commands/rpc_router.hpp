#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <boost/json/value.hpp>

#include "commands/agent_mode.hpp"
#include "commands/router_state.hpp"
#include "desktop/confirmation_subject.hpp"
#include "desktop/input_action.hpp"
#include "desktop/ui_tree_snapshot.hpp"
#include "platform/clock.hpp"
#include "platform/executor.hpp"
#include "platform/hop.hpp"
#include "protocol/agent_error.hpp"
#include "protocol/agent_scope.hpp"
#include "protocol/permissions.hpp"
#include "protocol/rpc_frame.hpp"
#include "protocol/rpc_method.hpp"

namespace kelvo::platform {
class Applications;
class Pasteboard;
class Pointer;
class Workspace;
}  // namespace kelvo::platform

namespace kelvo {

class AgentCursorPresenting;
class Confirming;
class HiddenAppGuard;
class ElementProbing;
class FileAccess;
class HiddenAppsStore;
class InputDriving;
class OwnUiGuard;
class ScreenCapture;
class ShellRunner;
class TreeCapturing;
struct ProbedElement;

// Turns one request frame from the service into one reply: the checks every request passes
// (service methods, scope, pause and availability, desktop permission), the dispatch by method
// name, and the reply envelope for results and refusals.
//
// The router is an actor: its work runs on its own serial executor, whatever executor awaits
// handle(), and it hops to the main thread for every use of the shared state. It suspends at
// each hop, so requests from two sockets may interleave there.
class RpcRouter {
 public:
  using AgentMode = kelvo::AgentMode;
  using Details = DetailedAgentError::Details;
  // The desktop permissions as they are now. Must be callable from any thread.
  using PermissionsProvider = std::function<Permissions()>;

  // The services that see and read the desktop. Each must outlive the router; a request whose
  // service is missing is refused as not served (after the checks).
  struct Desktop {
    ScreenCapture* screen = nullptr;
    TreeCapturing* tree = nullptr;
    ElementProbing* probe = nullptr;
    const OwnUiGuard* ownUi = nullptr;
    FileAccess* files = nullptr;
    platform::Pasteboard* pasteboard = nullptr;  // used on the main thread
    platform::Pointer* pointer = nullptr;
    InputDriving* input = nullptr;  // the actions' events
    // Tells the session recorder that an agent looked; awaited before each look.
    std::function<platform::Task<void>()> agentLooked = {};
    ShellRunner* shell = nullptr;
    // Asks the owner; none: what needs asking is refused as denied.
    Confirming* confirmations = nullptr;
    HiddenAppsStore* hiddenApps = nullptr;
    // The application in front when the clipboard last changed (main thread).
    std::function<std::optional<std::string>()> clipboardSource = {};
    platform::Workspace* workspace = nullptr;
    platform::Applications* applications = nullptr;  // launches and URLs on the main thread
    // Waits for an application to come to the front.
    platform::Clock* monotonic = nullptr;
    // Tells the session recorder that an agent acted (connection id, platform name).
    std::function<platform::Task<void>(std::optional<std::string>, std::string)> agentActed = {};
    HiddenAppGuard* hiddenGuard = nullptr;
    // The drawn agent pointer; none: nothing is drawn.
    AgentCursorPresenting* cursor = nullptr;
  };

  // What the router runs on. `state` must outlive the router and is used on `main` only.
  struct Services {
    platform::Executor executor;  // the router's own serial executor
    platform::Executor main;      // the main thread
    RouterState& state;
    PermissionsProvider permissions;
    AgentMode mode;
    Desktop desktop = {};
    // Dates snapshots; none: the system clock.
    platform::WallClock* wall = nullptr;
  };

  // How long a tree snapshot can be named by later actions.
  static constexpr std::chrono::seconds kSnapshotLifetime{30};
  // The longest one "wait" action sleeps and one drag takes: longer ones are cut to it, so one
  // request cannot hold the single run of actions for ever.
  static constexpr std::chrono::milliseconds kMaxWait{60000};

  // Serves one request after the checks, on the router's executor: reads the request's params,
  // calls the desktop service and writes its result. Handlers are free functions in
  // kelvo::handlers, defined in the rpc_router_*.cpp files and declared beside their rows in the
  // method table (rpc_method_table.cpp), not here.
  using Handler = platform::Task<boost::json::value> (*)(RpcRouter& router, const RpcFrame& frame);

  // One row of the method table (rpc_method_table.cpp), the single place that says how each
  // method is checked and served.
  struct Method {
    RPCMethod method;
    // The scope the request's connection must hold; none for methods that need none.
    std::optional<AgentScope> scope;
    // Sent by the service about the link itself: skips every check, in every mode, paused or
    // not.
    bool serviceOnly;
    // None: this build does not serve the method, which is refused as invalid after the checks.
    Handler handler;
  };

  // The row of the method named `name`, compared exactly and case-sensitively; none for a name
  // outside the protocol.
  static const Method* method(std::string_view name);

  // Throws std::invalid_argument without a permissions provider.
  explicit RpcRouter(Services services);
  RpcRouter(const RpcRouter&) = delete;
  RpcRouter& operator=(const RpcRouter&) = delete;

  AgentMode mode() const { return mode_; }

  // Whether the element under the pointer is the snapshot element it is meant to be: same role,
  // and (when the snapshot element has a non-empty identifier, title or description) one of
  // those texts equal to the probed identifier, title or label.
  static bool sameElement(const ProbedElement& probed, const UiElementInfo& element);

  // The stored snapshots (router's executor only).
  const std::map<std::string, UiTreeSnapshot>& snapshots() const { return snapshots_; }
  // The reply to `frame`. Never fails: every refusal and every other failure becomes an error
  // reply. The router must stay alive until the returned task has finished. Pass a named frame
  // (or a moved one), not a braced temporary: GCC 12 destroys aggregate temporaries inside a
  // co_await expression twice.
  platform::Task<RpcReply> handle(RpcFrame frame);

  // The details a refusal raised by a handler of `method` carries on the wire, worked out now:
  // machineUnavailable gives {"reason": the stored availability when it is not ready, else
  // "no_application" for "ui.tree" and "no_screen" for the others}, permissionMissing gives
  // {"permission": the permission to grant}, every other refusal none.
  platform::Task<std::optional<Details>> details(AgentError error, std::string_view method);

  // ---- For the handlers, on the router's executor.

  const Desktop& desktop() const { return desktop_; }
  // The desktop permissions as they are now.
  Permissions permissions() const { return permissions_(); }
  // Now, on the wall clock the router dates snapshots and pictures with.
  base::WallTime now() const;
  // Runs `work(state)` on the main thread and comes back with its result or exception. The
  // lambdas passed capture by reference only: GCC 12 destroys a closure temporary with owning
  // captures twice when it appears in a co_await expression.
  template <class Work>
  auto onMain(const Work& work) -> platform::Task<std::invoke_result_t<const Work&, RouterState&>>;
  // The connection of the frame (main thread), and the owner's answer about `subject` when
  // the mode, the connection and its policy call for asking: returns when allowed, throws
  // deniedByUser or confirmationTimeout.
  platform::Task<std::optional<ConnectionFacts>> connectionOf(const RpcFrame& frame);
  platform::Task<void> confirmIfAsked(const std::optional<ConnectionFacts>& connection,
                                      ConfirmationSubject subject, std::int64_t timeoutMs);
  // An agent of the frame's connection looked at the screen (the activity log).
  platform::Task<void> logLooked(const RpcFrame& frame);
  // Keeps `snapshot` for later actions to name, and drops the expired ones.
  void keepSnapshot(UiTreeSnapshot snapshot);
  // The "app_not_frontmost" refusal for `expected`, naming the application in front now;
  // "failedIndex" only with an index.
  DetailedAgentError notFrontmost(const std::string& expected,
                                  std::optional<std::size_t> failedIndex);
  // The pause and availability checks every request passed before its handler ran, made again
  // now: machinePaused, or machineUnavailable with {"reason": the stored availability}.
  platform::Task<void> assertReady();
  // Whether a link offer or a question is on show now: read from the state's copy for other
  // threads, which changes as the window shows, so a running action can stop at its next step.
  bool ownerAsked();
  // Refuses every act that changes the screen (input, opening and activating applications,
  // opening addresses) while the owner is asked: an act now could cover or answer the window
  // that asks. Throws machineBusy with the waiting message.
  void assertOwnerNotAsked();
  // The router's own serial executor, where handlers run.
  const platform::Executor& executor() const { return executor_; }

  // Held by the one "actions.perform" run in progress (router's executor only).
  class ControlRun {
   public:
    // Throws machineBusy while another run holds it.
    explicit ControlRun(RpcRouter& router);
    ~ControlRun() { busy_ = false; }
    ControlRun(const ControlRun&) = delete;
    ControlRun& operator=(const ControlRun&) = delete;

   private:
    bool& busy_;
  };

 private:
  // Run on the router's executor.
  platform::Task<RpcReply> reply(const RpcFrame& frame);
  platform::Task<RpcReply> errorReplyFor(const RpcFrame& frame, std::exception_ptr failure);
  // The checks before the handler runs; `row` is the method's row, or none for a name outside
  // the protocol.
  platform::Task<void> preflight(const Method* row, const RpcFrame& frame);
  // The scope (when one is given) and then the pause and availability checks, on one turn of
  // the main thread: scopeDenied, machinePaused, or machineUnavailable with {"reason": the
  // stored availability that refused}.
  platform::Task<void> admit(std::optional<AgentScope> scope,
                             const std::optional<std::string>& connectionId);
  platform::Task<boost::json::value> dispatch(const Method* row, const RpcFrame& frame);

  // Removes the snapshots older than their lifetime.
  void pruneSnapshots();

  platform::Executor executor_;
  platform::Executor main_;
  RouterState& state_;
  PermissionsProvider permissions_;
  AgentMode mode_;
  Desktop desktop_;
  platform::WallClock* wall_;
  std::map<std::string, UiTreeSnapshot> snapshots_;
  // True while an "actions.perform" run is in progress (router's executor only).
  bool controlBusy_ = false;
};

template <class Work>
auto RpcRouter::onMain(const Work& work)
    -> platform::Task<std::invoke_result_t<const Work&, RouterState&>> {
  using Result = std::invoke_result_t<const Work&, RouterState&>;
  co_return co_await platform::runOn(
      main_, [this, &work]() -> platform::Task<Result> { co_return work(state_); });
}

}  // namespace kelvo
