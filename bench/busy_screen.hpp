#pragma once

// Helpers of the desktop benchmarks: programs started beside them, and the busy screen they
// measure on (terminals full of text, the GTK widget factory, twenty windows in all).
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/x11/ewmh_workspace.hpp"

extern char** environ;

namespace kelvo::bench {

inline pid_t start(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
  return pid;
}

inline bool runToEnd(std::vector<std::string> args) {
  const pid_t pid = start(std::move(args));
  if (pid <= 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool onPath(const std::string& tool) {
  return runToEnd({"sh", "-c", "command -v " + tool + " >/dev/null"});
}

// Terminals full of text and a GTK window, started once for the whole run and stopped at exit.
class BusyScreen {
 public:
  static BusyScreen& get() {
    static BusyScreen screen;
    return screen;
  }
  ~BusyScreen() {
    for (pid_t pid : pids_) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }

 private:
  BusyScreen() {
    if (std::getenv("DISPLAY") == nullptr) return;
    const char* places[] = {"+0+0", "+640+0", "+1280+0", "+0+540", "+640+540"};
    for (const char* place : places) {
      pids_.push_back(start({"xterm", "-geometry", std::string("100x40") + place, "-e", "sh", "-c",
                             "ls -lR /usr/share | head -2000; sleep 100000"}));
    }
    pids_.push_back(start({"gtk3-widget-factory"}));
    // Twenty windows in all, as on a busy desktop: the rest minimised, so they cost the window
    // list what any window costs without changing the picture.
    for (int i = 0; i < 14; ++i) pids_.push_back(start({"xterm", "-iconic"}));
    // Set-up, not measured: wait until the window manager lists all twenty (at most 60 s on a
    // loaded machine), then give them time to paint and go idle.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto windows = platform::EwmhWorkspace().windows(false);
      if (windows && windows->size() >= 20) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
  }
  std::vector<pid_t> pids_;
};

}  // namespace kelvo::bench
