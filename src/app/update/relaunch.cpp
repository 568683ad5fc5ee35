#include "app/update/relaunch.hpp"

#include <string>
#include <vector>

#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace kelvo {

bool startAfterExit(const std::filesystem::path& program) {
  // Polls every 0.2 s whether this process still exists; $0 is the program to start.
  const std::string script = "while /bin/kill -0 " + std::to_string(::getpid()) +
                             " 2>/dev/null; do /bin/sleep 0.2; done; exec \"$0\"";
  std::string shell = "/bin/sh";
  std::string dashC = "-c";
  std::string scriptText = script;
  std::string path = program.string();
  std::vector<char*> argv{shell.data(), dashC.data(), scriptText.data(), path.data(), nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own session, so a terminal's hang-up of this process does not end it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, shell.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  return failed == 0;
}

}  // namespace kelvo
