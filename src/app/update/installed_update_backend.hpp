#pragma once

#include <filesystem>
#include <string>

#include "app/update/update_backend.hpp"

namespace kelvo {

// The update the package manager (or another install) has put on disk: the installed
// program's info file names a version later than the running one. The new program runs once
// this one restarts, so it is reported as an update that installs on quit, once per version.
//
// Thread: main thread.
class InstalledUpdateBackend final : public UpdateBackend {
 public:
  InstalledUpdateBackend(std::filesystem::path installedProgram, std::string runningVersion);

  // Looks once now; later looks come with checkNow().
  void start(WillInstallOnQuit willInstallOnQuit, CheckEnded checkEnded) override;
  void checkNow() override;

 private:
  void look();

  std::filesystem::path installed_;
  std::string running_;
  std::string reported_;
  WillInstallOnQuit report_;
  CheckEnded ended_;
};

}  // namespace kelvo
