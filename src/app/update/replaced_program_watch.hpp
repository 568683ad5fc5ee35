#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/posix_file.hpp"
#include "platform/clock.hpp"
#include "platform/executor.hpp"

namespace kelvo {

// Notices a later version of this program installed over the running one (a package upgrade, a
// build made again in its folder): the program file the process was started from is another
// file now, and the info file beside it names a version later than the running one's. The
// running program goes on from its replaced file; the new one runs once the owner restarts it.
// Each later version is told once (laterVersion); an equal or earlier one is not.
//
// No update key is needed: this looks at the disk only. Looks every kInterval (one stat of the
// program file; the info file is read only once the file has changed).
//
// Thread: main thread. Lifetime: looks end with the object.
class ReplacedProgramWatch {
 public:
  static constexpr std::chrono::seconds kInterval{5};

  // The program file a process runs: where it was started from, and which file that was.
  struct Program {
    std::filesystem::path path;
    std::optional<base::FileIdentity> file;
  };

  struct Services {
    platform::Executor main;
    platform::Clock& clock;
    Program running;
    std::string runningVersion;
    // Told the later version installed over the running program.
    std::function<void(const std::string& version)> laterVersion;
  };

  explicit ReplacedProgramWatch(Services services);
  ~ReplacedProgramWatch();
  ReplacedProgramWatch(const ReplacedProgramWatch&) = delete;
  ReplacedProgramWatch& operator=(const ReplacedProgramWatch&) = delete;

  // This process's program (/proc/self/exe): the path it was started from, and the file it runs,
  // which stays the same after the path names another.
  static Program thisProgram();

  // Looks now, then every kInterval; later calls do nothing.
  void start();
  // One look now.
  void look();

 private:
  void schedule();

  Services services_;
  platform::Timer timer_;
  bool started_ = false;
  std::string told_;  // the latest version told
  std::shared_ptr<ReplacedProgramWatch*> alive_;
};

}  // namespace kelvo
