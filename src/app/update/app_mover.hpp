#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/update/app_location.hpp"
#include "desktop/confirmation_subject.hpp"
#include "platform/executor.hpp"
#include "platform/task.hpp"

namespace kelvo {

class AgentState;

// Offers, when this program runs from somewhere other than its installed location, to start
// the installed copy or to install this one there, and then starts again from there. Nothing
// is remembered: a misplaced copy asks at every start.
//
// Thread: main thread only. Lifetime: a question still open when the mover is destroyed
// leads nowhere.
class AppMover final {
 public:
  static constexpr std::int64_t kQuestionTimeoutMs = 600'000;

  struct Services {
    AgentState& state;
    platform::Executor main;
    // A two-button question to the owner (ConfirmationPresenter::askChoice).
    std::function<platform::Task<ConfirmationDecision>(
        std::string title, std::string detail, std::string allowTitle, std::string denyTitle,
        std::int64_t timeoutMs)>
        askChoice;
    // Installs the program at `from` as `to` (ProgramInstall::install); true on success.
    std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)> install;
    // Starts the program at the path once this process has ended, then quits.
    std::function<void(const std::filesystem::path&)> relaunch;
  };

  // Where this program runs and where it is installed, with both versions.
  struct Location {
    std::filesystem::path running;
    std::filesystem::path installed;
    std::string ourVersion;
    std::optional<std::string> installedVersion;
  };

  explicit AppMover(Services services);
  ~AppMover();
  AppMover(const AppMover&) = delete;
  AppMover& operator=(const AppMover&) = delete;

  // Decides at once; a question, when one is due, is asked in a later task on the main thread.
  AppLocation::Verdict checkOnLaunch(const Location& location);

  // The running program (/proc/self/exe resolved), the installed program `installed`, our
  // version and the installed copy's.
  static Location currentLocation(const std::filesystem::path& installed);
  // The installed program to check against: KELVO_INSTALLED_PROGRAM when it is an absolute
  // path, else the install location; nothing when KELVO_SKIP_LOCATION_CHECK is set and not
  // empty (runs from a build folder, tests), so no question is asked.
  static std::optional<std::filesystem::path> installedProgramToCheck(
      const std::function<const char*(const char*)>& getenv);
  // The version in the info file beside `program`: nothing when the program is not a regular
  // file or the entry is missing or not a text.
  static std::optional<std::string> installedVersion(const std::filesystem::path& program);

 private:
  platform::Task<void> ask(std::weak_ptr<AppMover*> alive, AppLocation::Verdict verdict,
                           Location location);

  Services services_;
  std::shared_ptr<AppMover*> alive_;
};

}  // namespace kelvo
