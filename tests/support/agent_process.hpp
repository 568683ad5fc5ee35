#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kelvo::testing {

// The KelvoAgent binary of this build.
std::filesystem::path agentBinary();

// The CPU time (user and system, all threads) the process `pid` has used, in seconds, from /proc;
// 0 when it cannot be read.
double cpuSeconds(pid_t pid);

// One run of a program in a child process, for black-box tests: given arguments and extra
// environment variables, its output kept in a file. The destructor kills what is still running.
class AgentProcess {
 public:
  // Starts `binary` (KelvoAgent by default) with `args`; `env` entries are added to (or replace
  // those of) this process's environment. Output goes to `logFile`.
  AgentProcess(std::vector<std::string> args, std::map<std::string, std::string> env,
               std::filesystem::path logFile, std::filesystem::path binary = agentBinary());
  ~AgentProcess();
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }

  // Sends `signal` to the process.
  void signal(int signal) const;
  // Waits for the process to end: its exit status (or 128 + signal), nothing on time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // The output so far.
  std::string output() const;
  // Resident memory in bytes, from /proc; 0 once ended.
  std::size_t residentBytes() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path logFile_;
};

}  // namespace kelvo::testing
