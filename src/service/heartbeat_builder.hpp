#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/locked_box.hpp"
#include "platform/bundle_info.hpp"
#include "platform/screens.hpp"
#include "platform/settings_store.hpp"
#include "platform/system_info.hpp"
#include "platform/task.hpp"
#include "protocol/agent_mode.hpp"
#include "protocol/heartbeat.hpp"
#include "protocol/heartbeat_report.hpp"
#include "protocol/permissions.hpp"
#include "protocol/state_mirror.hpp"

namespace kelvo {

// Builds the status report each heartbeat sends, and the version and mode facts the runtime and
// the link requests use.
//
// The report is built off the main thread. What it needs from the main thread or the runtime
// sits in LockedBoxes those owners fill: the agent mode, the hidden-app count, the display
// snapshot and the shared state's mirror. Every other value is read afresh for each report.
// No lock is held while another is taken.
class HeartbeatBuilder final {
 public:
  // The main screen as the last refreshDisplay() saw it.
  using DisplaySnapshot = HeartbeatDisplay;
  // Counts the distinct hidden application identifiers, on the hidden-apps store's own
  // executor; the awaiting coroutine stays on its own.
  using HiddenAppCount = std::function<platform::Task<std::int64_t>()>;

  static constexpr std::string_view kModeKey = "KelvoMode";
  static constexpr std::string_view kFallbackName = "Computer";
  static constexpr std::size_t kMaxNameLength = 128;  // grapheme clusters
  static constexpr std::string_view kFallbackVersion = "0.0.0";

  struct Services {
    const platform::BundleInfo& bundle;
    // Queried on the heartbeat's thread.
    const platform::SystemInfo& system;
    // Read only by refreshDisplay(), on the main thread.
    platform::Screens& screens;
    // The shared state's cross-thread copy (AgentState::mirror()).
    std::shared_ptr<const LockedBox<StateMirror>> mirror;
    // The two permissions as they stand, without prompting; called on the heartbeat's thread.
    // Empty: neither is granted.
    std::function<Permissions()> permissions = {};
    // The owner's recording mode; called on the heartbeat's thread. Empty: off.
    std::function<RecordingEnum()> recordingMode = {};
  };

  // The services must outlive the builder.
  explicit HeartbeatBuilder(Services services);
  HeartbeatBuilder(const HeartbeatBuilder&) = delete;
  HeartbeatBuilder& operator=(const HeartbeatBuilder&) = delete;

  // `cloud` when the text stored under "KelvoMode" is exactly "cloud", else `connected`
  // (never `vm`).
  static AgentMode configuredMode(const platform::SettingsStore& settings);
  // The application version from the builder's bundle (BundleInfo::reportedVersion). Any
  // thread.
  std::string appVersion() const { return services_.bundle.reportedVersion(); }
  // The computer name without control characters or surrounding white space, at most 128
  // grapheme clusters; "Computer" when the system gives none or nothing is left. Any thread.
  std::string computerName() const;
  // The system version as "major.minor.patch"; "0.0.0" when the system cannot tell. Any thread.
  std::string macosVersion() const;

  // The agent mode, `connected` until the runtime sets the configured one.
  LockedBox<AgentMode>& modeBox() { return modeBox_; }
  AgentMode mode() const { return modeBox_.value(); }
  void setMode(AgentMode mode) { modeBox_.set(mode); }

  // The hidden-app count of the registered store; empty until the runtime registers one.
  LockedBox<HiddenAppCount>& hiddenAppsBox() { return hiddenAppsBox_; }
  void setHiddenApps(HiddenAppCount count) { hiddenAppsBox_.set(std::move(count)); }

  // The last display snapshot; only refreshDisplay() writes it.
  const LockedBox<std::optional<DisplaySnapshot>>& displayBox() const { return displayBox_; }

  // Takes a new snapshot of the first screen: its frame's width and height truncated toward
  // zero, its scale factor and display identifier; with no screen the snapshot is cleared.
  // Main thread, at start and on every change of the screen parameters.
  void refreshDisplay();

  // The heartbeat report, read fresh; never fails: a value that cannot be read takes its
  // fallback. Runs on the awaiting coroutine's executor, any thread; the hidden-app count is
  // awaited on the store's executor.
  platform::Task<HeartbeatReport> current() const;

 private:
  Services services_;
  LockedBox<AgentMode> modeBox_{AgentMode::connected};
  LockedBox<HiddenAppCount> hiddenAppsBox_{HiddenAppCount{}};
  LockedBox<std::optional<DisplaySnapshot>> displayBox_{std::nullopt};
};

}  // namespace kelvo
