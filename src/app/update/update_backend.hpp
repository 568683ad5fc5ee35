#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kelvo {

// The update framework the Updater drives. On Linux the package manager
// installs updates; a backend only reports an update the system has staged for
// this program, which takes effect when the program restarts.
//
// Thread: created, started and asked to check on the main thread. The
// callbacks may come on any thread.
class UpdateBackend {
 public:
  // Called with the staged update's display version.
  using WillInstallOnQuit = std::function<void(std::string displayVersion)>;
  // Called when a check has ended: with why it failed, or nothing when it ended well (an
  // update staged, or nothing newer). A check asked for while one runs ends with it.
  using CheckEnded = std::function<void(std::optional<std::string> problem)>;
  // Called when an update staged earlier could not be installed at a quit: its display
  // version, why, and whether it was set aside for good.
  using InstallFailed =
      std::function<void(std::string displayVersion, std::string reason, bool setAside)>;

  virtual ~UpdateBackend() = default;
  // Looks for an update once; called once.
  virtual void start(WillInstallOnQuit willInstallOnQuit, CheckEnded checkEnded) = 0;
  // Where installations that failed are reported; before start().
  virtual void onInstallFailed(InstallFailed) {}
  // One check now (asked for by the owner or by the schedule).
  virtual void checkNow() = 0;
  // The program is quitting: an update that installs on quit is installed now.
  virtual void willQuit() {}
};

}  // namespace kelvo
