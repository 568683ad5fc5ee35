#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "platform/applications.hpp"
#include "platform/clock.hpp"
#include "platform/executor.hpp"
#include "platform/workspace.hpp"
#include "protocol/permissions.hpp"

namespace kelvo {

class ConfirmationPresenter;
class HiddenAppsStore;
class TreeCapturing;

// What the diagnostics window shows and does besides following AgentState: the running
// applications its pickers offer, the tree inspector (capture now or after a countdown, and the
// report), the hidden-applications editor and the confirmation-panel test. Main thread only;
// the work it starts runs as main-thread tasks and ends quietly once the model is gone.
class DiagnosticsModel final {
 public:
  struct RunningApp {
    std::int32_t id = 0;  // the process identifier
    std::string name;
    std::optional<std::string> bundleId;
    friend bool operator==(const RunningApp&, const RunningApp&) = default;
  };

  struct Services {
    platform::Workspace& workspace;
    HiddenAppsStore& hiddenApps;
    // The tree reader agents use, once the runtime has one; none: the capture fails.
    std::function<TreeCapturing*()> tree = {};
    ConfirmationPresenter* confirmations = nullptr;  // none: the test only waits
    platform::Clock& monotonic;
    platform::Executor main;
    std::function<Permissions()> permissions = {};
    // Installed applications, for the names of hidden ones not running; none: no such names.
    platform::Applications* applications = nullptr;
  };

  static constexpr int kCaptureDelay = 5;  // seconds of the delayed capture
  static constexpr std::int64_t kTestTimeoutMs = 180000;

  explicit DiagnosticsModel(Services services);
  ~DiagnosticsModel();
  DiagnosticsModel(const DiagnosticsModel&) = delete;
  DiagnosticsModel& operator=(const DiagnosticsModel&) = delete;

  // The window was shown: reads the permissions, the running applications and the hidden list.
  void appeared();

  const Permissions& permissions() const { return permissions_; }
  void refreshPermissions();

  const std::vector<RunningApp>& runningApps() const { return runningApps_; }
  // What the hide picker offers: one row per application of runningApps() (the first of its
  // processes there), since the owner hides an application by its identifier; applications
  // without one cannot be hidden.
  const std::vector<RunningApp>& hideableApps() const { return hideableApps_; }
  void refreshRunningApps();
  // The picker's list: regular applications other than this one that have a name, sorted by
  // name ignoring case; equal names keep the workspace's order.
  static std::vector<RunningApp> pickable(const std::vector<platform::RunningApplication>& apps);
  static std::vector<RunningApp> hideable(const std::vector<RunningApp>& running);

  // Tree inspector.
  std::int32_t selectedPid = 0;  // 0: the frontmost application
  bool interactiveOnly = false;
  int countdown() const { return countdown_; }
  bool isSnapshotting() const { return isSnapshotting_; }
  const std::string& treeReport() const { return treeReport_; }
  bool canCapture() const { return !isSnapshotting_ && countdown_ <= 0; }
  void performSnapshot();
  void snapshotAfter(int seconds);

  // Hidden-applications editor.
  std::int32_t pickedToHide = 0;  // 0: none
  const std::vector<std::string>& hiddenBundleIds() const { return hiddenBundleIds_; }
  // The name the owner knows a hidden identifier by: the name the picker offered it under (this
  // session), else its installed desktop entry's; none when neither names it.
  std::optional<std::string> hiddenName(const std::string& bundleId) const;
  void refreshHidden();
  void hideSelected();
  void unhide(std::string bundleId);

  // Confirmation test.
  const std::string& confirmationResult() const { return confirmationResult_; }
  const std::string& confirmationHint() const { return confirmationHint_; }
  void showTestConfirmation();

  // After any of the values above changed.
  boost::signals2::signal<void()> changed;

 private:
  using Alive = std::shared_ptr<DiagnosticsModel*>;

  void setHidden(const std::set<std::string>& ids);
  void nameHidden();

  Services services_;
  Alive alive_;
  Permissions permissions_;
  std::vector<RunningApp> runningApps_;
  std::vector<RunningApp> hideableApps_;
  int countdown_ = 0;
  bool isSnapshotting_ = false;
  std::string treeReport_;
  std::vector<std::string> hiddenBundleIds_;
  std::map<std::string, std::string, std::less<>> pickedNames_;  // by bundle id, as last offered
  std::map<std::string, std::string, std::less<>> hiddenNames_;  // of hiddenBundleIds_
  std::string confirmationResult_;
  std::string confirmationHint_;
};

}  // namespace kelvo
