#include "app/update/installed_update_backend.hpp"

#include "app/update/app_location.hpp"
#include "app/update/app_mover.hpp"

namespace kelvo {

InstalledUpdateBackend::InstalledUpdateBackend(std::filesystem::path installedProgram,
                                               std::string runningVersion)
    : installed_(std::move(installedProgram)), running_(std::move(runningVersion)) {}

void InstalledUpdateBackend::start(WillInstallOnQuit willInstallOnQuit, CheckEnded checkEnded) {
  report_ = std::move(willInstallOnQuit);
  ended_ = std::move(checkEnded);
  checkNow();
}

void InstalledUpdateBackend::checkNow() {
  look();
  // Looking at the disk cannot fail: no installed copy is no update.
  if (ended_) ended_(std::nullopt);
}

void InstalledUpdateBackend::look() {
  const auto version = AppMover::installedVersion(installed_);
  if (!version || !report_) return;
  if (AppLocation::compareVersions(*version, running_) <= 0) return;
  const bool reportedAlready =
      !reported_.empty() && AppLocation::compareVersions(*version, reported_) <= 0;
  if (reportedAlready) return;
  reported_ = *version;
  report_(*version);
}

}  // namespace kelvo
