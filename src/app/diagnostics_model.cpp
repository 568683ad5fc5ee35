#include "app/diagnostics_model.hpp"

#include <algorithm>
#include <exception>

#include "app/tree_report.hpp"
#include "base/text.hpp"
#include "commands/confirmation_presenter.hpp"
#include "desktop/accessibility_tree.hpp"
#include "desktop/hidden_apps_store.hpp"
#include "platform/hop.hpp"
#include "platform/localization.hpp"
#include "protocol/agent_error.hpp"

namespace kelvo {

namespace {

using namespace std::chrono_literals;

std::string describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return L("common.unknown");
  }
}

}  // namespace

DiagnosticsModel::DiagnosticsModel(Services services)
    : services_(std::move(services)), alive_(std::make_shared<DiagnosticsModel*>(this)) {}

DiagnosticsModel::~DiagnosticsModel() {
  *alive_ = nullptr;
}

void DiagnosticsModel::appeared() {
  refreshPermissions();
  refreshRunningApps();
  refreshHidden();
}

void DiagnosticsModel::refreshPermissions() {
  permissions_ = services_.permissions ? services_.permissions() : Permissions{};
  changed();
}

std::vector<DiagnosticsModel::RunningApp> DiagnosticsModel::pickable(
    const std::vector<platform::RunningApplication>& apps) {
  std::vector<RunningApp> out;
  for (const auto& app : apps) {
    // Every application the workspace lists has a window or a desktop entry: a regular one.
    if (app.bundleId == platform::kOwnBundleId || app.name.empty()) continue;
    out.push_back({app.pid, app.name, app.bundleId});
  }
  std::stable_sort(out.begin(), out.end(), [](const RunningApp& a, const RunningApp& b) {
    return base::lowercased(a.name) < base::lowercased(b.name);
  });
  return out;
}

std::vector<DiagnosticsModel::RunningApp> DiagnosticsModel::hideable(
    const std::vector<RunningApp>& running) {
  std::vector<RunningApp> out;
  std::set<std::string, std::less<>> offered;
  for (const auto& app : running) {
    if (app.bundleId && offered.insert(*app.bundleId).second) out.push_back(app);
  }
  return out;
}

void DiagnosticsModel::refreshRunningApps() {
  runningApps_ = pickable(services_.workspace.runningApplications());
  hideableApps_ = hideable(runningApps_);
  // Kept past the application's end: a hidden one is still shown by the name it was picked by.
  for (const auto& app : runningApps_) {
    if (app.bundleId) pickedNames_.insert_or_assign(*app.bundleId, app.name);
  }
  nameHidden();
  changed();
}

std::optional<std::string> DiagnosticsModel::hiddenName(const std::string& bundleId) const {
  const auto found = hiddenNames_.find(bundleId);
  if (found == hiddenNames_.end()) return std::nullopt;
  return found->second;
}

void DiagnosticsModel::setHidden(const std::set<std::string>& ids) {
  // A std::set is already in plain ascending byte order.
  hiddenBundleIds_.assign(ids.begin(), ids.end());
  nameHidden();
}

void DiagnosticsModel::nameHidden() {
  hiddenNames_.clear();
  for (const auto& id : hiddenBundleIds_) {
    std::optional<std::string> name;
    if (const auto picked = pickedNames_.find(id); picked != pickedNames_.end()) {
      name = picked->second;
    } else if (services_.applications != nullptr) {
      if (auto entry = services_.applications->entry(id); entry && !entry->name.empty()) {
        name = entry->name;
      }
    }
    if (name) hiddenNames_.emplace(id, std::move(*name));
  }
}

void DiagnosticsModel::performSnapshot() {
  isSnapshotting_ = true;
  treeReport_.clear();
  changed();
  const std::optional<std::int32_t> target =
      selectedPid == 0 ? std::nullopt : std::optional(selectedPid);
  const bool interactive = interactiveOnly;
  TreeCapturing* reader = services_.tree ? services_.tree() : nullptr;
  platform::spawn(
      services_.main,
      [alive = alive_, target, interactive, tree = reader,
       &clock = services_.monotonic]() -> platform::Task<void> {
        const platform::Duration start = clock.now();
        std::string report;
        std::exception_ptr error;
        try {
          if (tree == nullptr) throw AgentErrorException(AgentError::machineUnavailable);
          const UiTreeSnapshot snapshot =
              co_await tree->snapshot(UITreeScope::frontmost, interactive, target);
          const auto elapsed =
              std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
          report = kelvo::treeReport(snapshot, interactive, elapsed.count());
        } catch (...) {
          error = std::current_exception();
        }
        DiagnosticsModel* self = *alive;
        if (self == nullptr) co_return;
        self->treeReport_ = error ? L("diag.tree.failed", describe(error)) : std::move(report);
        self->isSnapshotting_ = false;
        self->refreshPermissions();
      });
}

void DiagnosticsModel::snapshotAfter(int seconds) {
  countdown_ = seconds;
  changed();
  platform::spawn(services_.main,
                  [alive = alive_, &clock = services_.monotonic,
                   main = services_.main]() -> platform::Task<void> {
                    platform::Timer timer(clock, main);
                    while (*alive != nullptr && (*alive)->countdown_ >= 1) {
                      co_await platform::sleepFor(timer, 1s);
                      DiagnosticsModel* self = *alive;
                      if (self == nullptr) co_return;
                      --self->countdown_;
                      self->changed();
                    }
                    if (DiagnosticsModel* self = *alive) self->performSnapshot();
                  });
}

void DiagnosticsModel::refreshHidden() {
  platform::spawn(services_.main,
                  [alive = alive_, &store = services_.hiddenApps]() -> platform::Task<void> {
                    const std::set<std::string> ids = co_await store.bundleIds();
                    DiagnosticsModel* self = *alive;
                    if (self == nullptr) co_return;
                    self->setHidden(ids);
                    self->changed();
                  });
}

void DiagnosticsModel::hideSelected() {
  const auto found = std::find_if(hideableApps_.begin(), hideableApps_.end(),
                                  [&](const RunningApp& app) { return app.id == pickedToHide; });
  if (found == hideableApps_.end()) return;
  platform::spawn(services_.main,
                  [alive = alive_, &store = services_.hiddenApps,
                   id = *found->bundleId]() -> platform::Task<void> {
                    co_await store.add(id);
                    const std::set<std::string> ids = co_await store.bundleIds();
                    DiagnosticsModel* self = *alive;
                    if (self == nullptr) co_return;
                    self->setHidden(ids);
                    self->pickedToHide = 0;
                    self->changed();
                  });
}

void DiagnosticsModel::unhide(std::string bundleId) {
  platform::spawn(services_.main,
                  [alive = alive_, &store = services_.hiddenApps,
                   id = std::move(bundleId)]() -> platform::Task<void> {
                    co_await store.remove(id);
                    const std::set<std::string> ids = co_await store.bundleIds();
                    DiagnosticsModel* self = *alive;
                    if (self == nullptr) co_return;
                    self->setHidden(ids);
                    self->changed();
                  });
}

void DiagnosticsModel::showTestConfirmation() {
  confirmationResult_ = L("diag.confirm.waiting");
  confirmationHint_.clear();
  changed();
  // The panel's frame, once it has had a moment to open.
  platform::spawn(services_.main,
                  [alive = alive_, &clock = services_.monotonic, main = services_.main,
                   presenter = services_.confirmations]() -> platform::Task<void> {
                    platform::Timer timer(clock, main);
                    co_await platform::sleepFor(timer, 150ms);
                    DiagnosticsModel* self = *alive;
                    if (self == nullptr || presenter == nullptr) co_return;
                    if (const auto frame = presenter->lastPanelFrame()) {
                      self->confirmationHint_ =
                          L("diag.confirm.frame", frame->x, frame->y, frame->width, frame->height);
                      self->changed();
                    }
                  });
  if (services_.confirmations == nullptr) return;
  platform::spawn(services_.main,
                  [alive = alive_, presenter = services_.confirmations]() -> platform::Task<void> {
                    ConfirmationSubject subject =
                        ConfirmationSubject::submitButton(L("diag.confirm.subject"));
                    std::string platformName = L("diag.confirm.platform");
                    const ConfirmationDecision decision = co_await presenter->ask(
                        std::move(subject), std::move(platformName), kTestTimeoutMs);
                    DiagnosticsModel* self = *alive;
                    if (self == nullptr) co_return;
                    switch (decision.kind) {
                      case ConfirmationDecision::Kind::timedOut:
                        self->confirmationResult_ = L("diag.confirm.timedOut");
                        break;
                      case ConfirmationDecision::Kind::denied:
                        self->confirmationResult_ = L("diag.confirm.denied");
                        break;
                      case ConfirmationDecision::Kind::allowed:
                        self->confirmationResult_ = L("diag.confirm.allowed");
                        break;
                    }
                    self->confirmationHint_.clear();
                    self->changed();
                  });
}

}  // namespace kelvo
