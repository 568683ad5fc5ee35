#include "app/update/relaunch.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <spawn.h>
#include <unistd.h>

#include "app/pause_hand_over.hpp"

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
  // What it starts succeeds this program: it keeps its pause.
  const std::string name = std::string(PauseHandOver::kRestartVariable) + "=";
  std::string marker = name + "1";
  std::vector<char*> environment{marker.data()};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (!std::string_view(*variable).starts_with(name)) environment.push_back(*variable);
  }
  environment.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own session, so a terminal's hang-up of this process does not end it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int failed =
      ::posix_spawn(&pid, shell.c_str(), nullptr, &attributes, argv.data(), environment.data());
  posix_spawnattr_destroy(&attributes);
  return failed == 0;
}

}  // namespace kelvo
