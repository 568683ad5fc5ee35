#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/posix_file.hpp"
#include "platform/clock.hpp"
#include "platform/executor.hpp"

namespace kelvo {

// Notices a later version of this program installed over the running one (a package upgrade, a
// build made again in its folder, a link of a symlinked install pointed at another version): the
// path the process was started from names another file now, and the info file beside that file
// (else beside the path) names a version later than the running one's. The running program goes
// on from its replaced file; the new one runs once the owner restarts it. Each later version is
// told once (laterVersion); an equal or earlier one is not.
//
// Also notices the program removed (the package uninstalled): neither the path nor the file it
// named at start (links resolved) names a file, at two looks kRemovalRecheck apart (an installer
// that removes the old file before it places the new one leaves a gap, which one missing look
// does not count as a removal). A link of the owner's removed is no removal while the file it
// named stays, nor is an old version's file cleared away while the link names another. Told
// once (removed); the looks go on, so a later version installed afterwards is still told.
//
// No update key is needed: this looks at the disk only. Looks every kInterval (one stat of the
// program file; the info file is read only once the file has changed).
//
// Thread: main thread. Lifetime: looks end with the object.
class ReplacedProgramWatch {
 public:
  static constexpr std::chrono::seconds kInterval{5};
  static constexpr std::chrono::seconds kRemovalRecheck{2};

  // The program file a process runs: the path it was started from (a link's own path when it was
  // started through one), which file that was, and that file's own path at start (links
  // resolved; empty: the same as `path`).
  struct Program {
    std::filesystem::path path;
    std::optional<base::FileIdentity> file;
    std::filesystem::path filePath = {};
    // What a restart starts: the path it was started from, which names the installed program
    // now; where that path is gone (a link the owner removed), the file it named at start.
    std::filesystem::path toStart() const;
  };

  struct Services {
    platform::Executor main;
    platform::Clock& clock;
    Program running;
    std::string runningVersion;
    // Told the later version installed over the running program.
    std::function<void(const std::string& version)> laterVersion;
    // Told the program was removed from the disk.
    std::function<void()> removed = {};
  };

  explicit ReplacedProgramWatch(Services services);
  ~ReplacedProgramWatch();
  ReplacedProgramWatch(const ReplacedProgramWatch&) = delete;
  ReplacedProgramWatch& operator=(const ReplacedProgramWatch&) = delete;

  // This process's program: the path it was started from, and the file it runs
  // (/proc/self/exe), which stays the same after the path names another. `argv0` is the name it
  // was started by: a path, or a bare name looked up in `searchPath` ($PATH's form); it counts
  // only while it names the running file (a link to it, say), else the running file's own path
  // does.
  static Program thisProgram(std::string_view argv0, std::string_view searchPath);
  static Program startedFrom(std::string_view argv0, std::string_view searchPath,
                             const std::filesystem::path& runningPath,
                             std::optional<base::FileIdentity> runningFile);

  // Looks now, then every kInterval; later calls do nothing.
  void start();
  // One look now.
  void look();

 private:
  void schedule(std::chrono::seconds after);
  std::chrono::seconds nextLook() const;
  void lookForRemoval();
  // The version beside the file `path` names now, else beside `path`.
  static std::optional<std::string> versionNow(const std::filesystem::path& path);

  Services services_;
  platform::Timer timer_;
  bool started_ = false;
  std::string told_;      // the latest version told
  bool missing_ = false;  // the last look found no program file
  bool removedTold_ = false;
  std::shared_ptr<ReplacedProgramWatch*> alive_;
};

}  // namespace kelvo
