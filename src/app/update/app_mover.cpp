#include "app/update/app_mover.hpp"

#include "app/agent_state.hpp"
#include "app/update/program_install.hpp"
#include "platform/bundle_info.hpp"
#include "platform/hop.hpp"
#include "platform/localization.hpp"

namespace kelvo {

namespace fs = std::filesystem;

AppMover::AppMover(Services services)
    : services_(std::move(services)), alive_(std::make_shared<AppMover*>(this)) {}

AppMover::~AppMover() {
  alive_.reset();
}

AppLocation::Verdict AppMover::checkOnLaunch(const Location& location) {
  const auto verdict = AppLocation::verdict(location.running, location.installed,
                                            location.ourVersion, location.installedVersion);
  if (verdict == AppLocation::Verdict::fine) return verdict;
  // Copies: the task runs after this returns, perhaps after the mover is gone.
  auto question = [this, alive = std::weak_ptr<AppMover*>(alive_), verdict, location]() {
    return ask(alive, verdict, location);
  };
  platform::spawn(services_.main, std::move(question));
  return verdict;
}

platform::Task<void> AppMover::ask(std::weak_ptr<AppMover*> alive, AppLocation::Verdict verdict,
                                   Location location) {
  // Nothing of this mover may be touched once it is gone: not even its members.
  if (alive.expired()) co_return;
  const bool open = verdict == AppLocation::Verdict::openInstalledCopy;
  const std::string key = open ? "location.openInstalled" : "location.move";
  const ConfirmationDecision decision =
      co_await services_.askChoice(L(key + ".title"), L(key + ".detail"), L(key + ".allow"),
                                   L("location.later"), kQuestionTimeoutMs);
  if (!decision.isAllowed() || alive.expired()) co_return;
  if (!open && !services_.install(location.running, location.installed)) {
    services_.state.log(L("activity.app"), L("location.move.failed"),
                        {.kind = ActivityKind::system});
    co_return;
  }
  services_.relaunch(location.installed);
}

AppMover::Location AppMover::currentLocation(const fs::path& installed) {
  std::error_code error;
  fs::path running = fs::read_symlink("/proc/self/exe", error);
  // The version of the running program itself; "0" when its info file has none (the compiled
  // version stands in only for the program's own reports).
  const auto ourVersion =
      platform::BundleInfo::main().string(platform::BundleInfo::kShortVersionKey);
  // Through any links in the prefix, as /proc/self/exe is.
  fs::path resolved = fs::weakly_canonical(installed, error);
  return Location{
      .running = std::move(running),
      .installed = error ? installed : std::move(resolved),
      .ourVersion = ourVersion.value_or("0"),
      .installedVersion = installedVersion(installed),
  };
}

std::optional<fs::path> AppMover::installedProgramToCheck(
    const std::function<const char*(const char*)>& getenv) {
  if (const char* skip = getenv("KELVO_SKIP_LOCATION_CHECK"); skip && *skip) return std::nullopt;
  if (const char* path = getenv("KELVO_INSTALLED_PROGRAM"); path && *path == '/') {
    return fs::path(path);
  }
  return AppLocation::installedProgramPath();
}

std::optional<std::string> AppMover::installedVersion(const fs::path& program) {
  std::error_code error;
  if (!fs::is_regular_file(program, error)) return std::nullopt;
  return platform::BundleInfo(ProgramInstall::infoFileOf(program))
      .string(platform::BundleInfo::kShortVersionKey);
}

}  // namespace kelvo
