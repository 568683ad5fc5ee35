#pragma once

#include <functional>
#include <string>

namespace kelvo {

// The update framework the Updater drives. On Linux the package manager
// installs updates; a backend only reports an update the system has staged for
// this program, which takes effect when the program restarts.
//
// Thread: created, started and asked to check on the main thread. The
// staged-update callback may come on any thread.
class UpdateBackend {
 public:
  // Called with the staged update's display version.
  using WillInstallOnQuit = std::function<void(std::string displayVersion)>;

  virtual ~UpdateBackend() = default;
  // Starts the scheduled checks; called once.
  virtual void start(WillInstallOnQuit willInstallOnQuit) = 0;
  // A check the owner asked for.
  virtual void checkNow() = 0;
  // The program is quitting: an update that installs on quit is installed now.
  virtual void willQuit() {}
};

}  // namespace kelvo
