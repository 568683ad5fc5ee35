#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/posix_file.hpp"

namespace kelvo::platform {

// Tells whether a desktop entry's command starts this program, or another copy of it: started,
// it would hand over to the running program and bring its windows forward, whatever the entry's
// id (the build's own entry, an owner's launcher).
//
// Reads the files a command names (a script up to kMaxScriptBytes); any thread.
class OwnProgram {
 public:
  // The program's file name, whatever folder it is in.
  static constexpr std::string_view kProgramName = "KelvoAgent";
  static constexpr std::uintmax_t kMaxScriptBytes = 64 * 1024;

  // `programs`: the files that are this program (the running executable and its installed
  // places); `searchPath`: where a bare program name is looked up ($PATH's form).
  OwnProgram(std::vector<std::filesystem::path> programs, std::string searchPath);
  // This process's: its executable (/proc/self/exe), the install locations the build knows, and
  // $PATH.
  static OwnProgram current();

  // How /proc marks an executable whose path names another file now (an upgrade replaced it).
  static constexpr std::string_view kReplacedMark = " (deleted)";
  // The path this process's program was started from (/proc/self/exe, without kReplacedMark);
  // empty when it cannot be read.
  static std::filesystem::path runningPath();

  // True when the Exec value `exec` starts this program: one of its words names a file called
  // kProgramName or one of the programs; or its program (after an "env VAR=value" prefix, looked
  // up in the search path when bare) is one of the programs, through links too, or a script
  // that names one of them or a file called kProgramName.
  bool startedBy(std::string_view exec) const;

 private:
  bool names(std::string_view text) const;
  std::optional<std::filesystem::path> resolve(const std::string& program) const;

  std::vector<std::string> programs_;  // as given and with links resolved
  std::vector<base::FileIdentity> files_;
  std::string searchPath_;
};

}  // namespace kelvo::platform
