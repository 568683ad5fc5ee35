#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/applications.hpp"
#include "platform/sim/sim_workspace.hpp"

namespace kelvo::platform {

// Scripted installed applications over a SimWorkspace. Launching one that has a running form
// adds that to the workspace (unless its pid runs already) and makes it active; activating a
// running one makes it active. Launches, activations and opened addresses are recorded.
// Thread-safe.
class SimApplications final : public Applications {
 public:
  static constexpr std::string_view kFolder = "/sim/applications";

  explicit SimApplications(SimWorkspace& workspace) : workspace_(workspace) {}

  // Installs `entry` (its path is kFolder/<id>.desktop when empty). `launchesAs`: the running
  // application a launch starts; none: a launch starts nothing visible.
  void install(ApplicationEntry entry, std::optional<RunningApplication> launchesAs = {});
  // False: launches and activations change nothing in front (an application that stays behind).
  void setComesToFront(bool comesToFront);
  // The next launches fail.
  void setLaunchFails(bool fails);

  std::vector<std::string> launched() const;    // entry ids
  std::vector<std::int32_t> activated() const;  // pids
  std::vector<std::string> openedUrls() const;

  std::optional<ApplicationEntry> entry(std::string_view id) override;
  std::optional<ApplicationEntry> entryAt(const std::string& path) override;
  std::vector<std::string> folders() override { return {std::string(kFolder)}; }
  void launch(const ApplicationEntry& entry) override;
  bool activate(std::int32_t pid) override;
  bool openUrl(const std::string& url) override;

 private:
  struct Installed {
    ApplicationEntry entry;
    std::optional<RunningApplication> launchesAs;
  };
  SimWorkspace& workspace_;
  mutable std::mutex mutex_;
  std::vector<Installed> installed_;
  bool comesToFront_ = true;
  bool launchFails_ = false;
  std::vector<std::string> launched_;
  std::vector<std::int32_t> activated_;
  std::vector<std::string> opened_;
};

}  // namespace kelvo::platform
