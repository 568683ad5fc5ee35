// The requests about applications, windows and addresses: open, activate and list
// applications, list windows, open a URL.
#include <filesystem>

// GCC 12 takes the frame of the opening coroutine for one freed with a mismatched operator
// delete; it is allocated and freed by the same frame class.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "commands/frontmost_app.hpp"
#include "commands/required_service.hpp"
#include "commands/rpc_router.hpp"
#include "desktop/hidden_apps_store.hpp"
#include "platform/applications.hpp"
#include "platform/workspace.hpp"
#include "protocol/app_models.hpp"
#include "protocol/json_coding.hpp"
#include "protocol/open_url_request.hpp"
#include "protocol/window_info.hpp"

namespace kelvo {

namespace {

using platform::Task;

constexpr std::chrono::seconds kFrontmostWait{5};
constexpr std::chrono::milliseconds kFrontmostPoll{50};
constexpr std::string_view kEntrySuffix = ".desktop";

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return FrontmostApp::matches(a, std::string(b));
}

// True when `url` is an address of this program's own scheme. Opened, it starts the program,
// whose hand-over brings the main window or the consent window forward.
bool opensThisProgram(std::string_view url) {
  const auto start = url.find_first_not_of(" \t\r\n\f\v");
  if (start == std::string_view::npos) return false;
  url.remove_prefix(start);
  const auto colon = url.find(':');
  return colon != std::string_view::npos &&
         equalIgnoringCase(url.substr(0, colon), platform::kOwnUrlScheme);
}

// The installed application a request names: by bundle id alone when one is given; else by
// the name of a running application, then by the entry file of that name in the application
// folders. Main thread.
std::optional<platform::ApplicationEntry> findApplication(platform::Applications& apps,
                                                          platform::Workspace& workspace,
                                                          const AppParams& app) {
  const std::optional<std::string>& name = app.name;
  if (app.bundleID) return apps.entry(*app.bundleID);
  if (!name) return std::nullopt;
  for (const platform::RunningApplication& running : workspace.runningApplications()) {
    if (!equalIgnoringCase(running.name, *name)) continue;
    if (running.bundleId) {
      if (auto entry = apps.entry(*running.bundleId)) return entry;
    }
    break;  // only the first match counts
  }
  // A name is one file name: never a way out of the application folders.
  const std::filesystem::path asPath(*name);
  bool escapes = name->find('/') != std::string::npos || name->find('\0') != std::string::npos;
  for (const auto& part : asPath) escapes = escapes || part == "..";
  if (escapes) refuse(AgentError::invalidRequest);

  std::string file = *name;
  if (!file.ends_with(kEntrySuffix)) file += kEntrySuffix;
  for (const std::string& folder : apps.folders()) {
    if (auto entry = apps.entryAt(folder + "/" + file)) return entry;
  }
  return std::nullopt;
}

}  // namespace

DetailedAgentError RpcRouter::notFrontmost(const std::string& expected,
                                           std::optional<std::size_t> failedIndex) {
  std::optional<platform::RunningApplication> front;
  if (desktop_.workspace != nullptr) front = desktop_.workspace->frontmostApplication();
  std::string actual;
  std::string actualName;
  if (front) {
    actual = front->bundleId.value_or("");
    actualName = !front->name.empty() ? front->name : actual;
  }
  const std::string shown = front ? actualName : "another app";
  Details details{{"expected", expected}, {"actual", actual}, {"actualName", actualName}};
  if (failedIndex) details.emplace("failedIndex", std::to_string(*failedIndex));
  return DetailedAgentError(
      AgentError::appNotFrontmost,
      shown + " is in front, but " + expected + " was expected. The action was not performed.",
      std::move(details));
}

}  // namespace kelvo

namespace kelvo::handlers {

namespace {

// Brings the application the request names to the front, starting it unless `activateOnly`.
Task<boost::json::value> openApp(RpcRouter& router, const RpcFrame& frame, bool activateOnly) {
  platform::Applications& apps = require(router.desktop().applications);
  platform::Workspace& workspace = require(router.desktop().workspace);
  platform::Clock& clock = require(router.desktop().monotonic);
  const AppParams request = AppParams::read(frame.params);
  // Brought forward now, an application could cover the window in which the owner is asked.
  router.assertOwnerNotAsked();

  const std::optional<platform::ApplicationEntry> entry = co_await router.onMain(
      [&](RouterState&) { return findApplication(apps, workspace, request); });
  if (!entry || entry->id.empty()) refuse(AgentError::invalidRequest);
  const std::string expected = entry->id;
  // Brought forward, this program's front window (the consent window or a question panel when
  // one is up) would take the owner's next keystrokes: so would a start of it by any other entry
  // (the build's own, an owner's launcher), handed over to it.
  if (equalIgnoringCase(expected, platform::kOwnBundleId) || entry->startsThisProgram) {
    refuse(AgentError::kelvoUiProtected);
  }
  if (router.desktop().hiddenApps != nullptr &&
      co_await router.desktop().hiddenApps->isHidden(expected)) {
    refuse(AgentError::hiddenAppActive);
  }

  const std::optional<ConnectionFacts> connection = co_await router.connectionOf(frame);
  if (router.desktop().agentActed) {
    std::optional<std::string> id = frame.connectionId;
    std::string platformName = connection ? connection->platformName : "";
    co_await router.desktop().agentActed(std::move(id), std::move(platformName));
  }

  std::optional<platform::RunningApplication> running;
  for (auto& app : workspace.runningApplications()) {
    if (app.bundleId == expected) {
      running = std::move(app);
      break;
    }
  }
  if (activateOnly && !running) refuse(AgentError::invalidRequest);

  // A running application is brought forward; one without a window to raise is started from
  // its entry, as is one that is not running. An offer or a question that came up meanwhile
  // stops it here.
  router.assertOwnerNotAsked();
  const std::string openedName = co_await router.onMain([&](RouterState&) {
    if (running && apps.activate(running->pid)) return running->name;
    apps.launch(*entry);
    return running ? running->name : entry->name;
  });

  std::function<std::optional<std::string>()> front = [&workspace] {
    auto app = workspace.frontmostApplication();
    return app ? app->bundleId : std::nullopt;
  };
  const FrontmostApp::Outcome outcome = co_await FrontmostApp::waitUntilFrontmost(
      expected, kFrontmostWait, kFrontmostPoll, clock, std::move(front));
  if (!outcome.matched) throw router.notFrontmost(expected, std::nullopt);
  co_return json::toJson(OpenedApp{.bundleID = expected, .name = openedName});
}

}  // namespace

Task<boost::json::value> appsOpen(RpcRouter& router, const RpcFrame& frame) {
  co_return co_await openApp(router, frame, false);
}

Task<boost::json::value> appsActivate(RpcRouter& router, const RpcFrame& frame) {
  co_return co_await openApp(router, frame, true);
}

Task<boost::json::value> appsList(RpcRouter& router, const RpcFrame&) {
  platform::Workspace& workspace = require(router.desktop().workspace);
  boost::json::array list;
  // This program is a tray program, not one of the applications an agent works in.
  const std::int32_t own = workspace.ownPid();
  for (const platform::RunningApplication& app : workspace.runningApplications()) {
    if (!app.bundleId || app.pid == own || app.bundleId == platform::kOwnBundleId) continue;
    if (router.desktop().hiddenApps != nullptr &&
        co_await router.desktop().hiddenApps->isHidden(app.bundleId)) {
      continue;
    }
    list.push_back(json::toJson(RunningApp{
        .active = app.active, .bundleID = *app.bundleId, .name = app.name, .pid = app.pid}));
  }
  co_return list;
}

Task<boost::json::value> windowsList(RpcRouter& router, const RpcFrame&) {
  platform::Workspace& workspace = require(router.desktop().workspace);
  boost::json::array list;
  const auto windows = workspace.windows(true);
  if (!windows) co_return list;
  const std::int32_t own = workspace.ownPid();
  for (const platform::WindowEntry& window : *windows) {
    if (window.pid == own) continue;
    const auto app = window.pid != 0 ? workspace.application(window.pid) : std::nullopt;
    if (!app || !app->bundleId) continue;
    if (router.desktop().hiddenApps != nullptr &&
        co_await router.desktop().hiddenApps->isHidden(app->bundleId)) {
      continue;
    }
    list.push_back(json::toJson(WindowInfo{.active = app->active,
                                           .appName = app->name,
                                           .bundleID = *app->bundleId,
                                           .frame = {.h = window.frame.height,
                                                     .w = window.frame.width,
                                                     .x = window.frame.x,
                                                     .y = window.frame.y},
                                           .title = window.title}));
  }
  co_return list;
}

Task<boost::json::value> urlsOpen(RpcRouter& router, const RpcFrame& frame) {
  platform::Applications& apps = require(router.desktop().applications);
  const OpenUrlParams request = OpenUrlParams::read(frame.params);
  // Opened now, a page could cover the window in which the owner is asked.
  router.assertOwnerNotAsked();
  // Linking and this program's windows are the owner's: refused before the recorder is told.
  if (opensThisProgram(request.url)) refuse(AgentError::kelvoUiProtected);

  const std::optional<ConnectionFacts> connection = co_await router.connectionOf(frame);
  // Told before the owner is asked: a refused address still counts as an agent's act.
  if (router.desktop().agentActed) {
    std::optional<std::string> id = frame.connectionId;
    std::string platformName = connection ? connection->platformName : "";
    co_await router.desktop().agentActed(std::move(id), std::move(platformName));
  }
  ConfirmationSubject subject = ConfirmationSubject::openUrl(request.url);
  co_await router.confirmIfAsked(connection, std::move(subject), request.confirmationTimeoutMs);
  // An offer or another question may have come up while the owner was asked about this one.
  router.assertOwnerNotAsked();
  // Whether a handler was found is not the agent's answer.
  co_await router.onMain([&](RouterState&) { return apps.openUrl(request.url); });
  co_return boost::json::object{{"ok", true}};
}

}  // namespace kelvo::handlers
