#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/agent_launches.hpp"
#include "platform/executor.hpp"
#include "platform/hop.hpp"
#include "protocol/shell_models.hpp"

namespace kelvo {

// Runs agents' shell commands in a login shell ("/bin/zsh -lc COMMAND"), at most kMaxConcurrent
// at once.
//
// Each shell leads a process group of its own. Standard input is the null device; standard
// output and error are non-blocking pipes read on the runner's executor, and the shell's exit is
// seen through a pidfd, so no thread waits on a command. At the time-out the whole group gets
// SIGTERM, and SIGKILL after the grace period if the shell still runs. The deadline also holds
// after the shell has exited: a background process that keeps a stream open past it is killed
// with its group, the pipes are closed and the result says timedOut.
//
// run() may be awaited from any executor; the bookkeeping runs on the runner's serial executor,
// which no run holds while it waits. The runner must outlive every run.
class ShellRunner {
 public:
  static constexpr std::int64_t kMaxOutputBytes = 1'048'576;
  static constexpr std::int64_t kMaxConcurrent = 4;

  struct Options {
    std::string shell = "/bin/zsh";
    // Between SIGTERM and SIGKILL.
    std::chrono::milliseconds sigtermGrace{5000};
    // Where each shell is recorded as started for an agent; none: nowhere. Every shell carries
    // AgentLaunches' mark in its environment either way.
    platform::AgentLaunches* launches = nullptr;
  };

  explicit ShellRunner(platform::Executor executor) : ShellRunner(std::move(executor), {}) {}
  ShellRunner(platform::Executor executor, Options options);

  const platform::Executor& executor() const { return executor_; }

  // Runs the request's command unchanged as the shell's argument. `cwd`: the working folder,
  // taken as it stands (no tilde expansion); none inherits this process's. `env`: variables
  // added to this process's environment, replacing those of the same name (all but AgentLaunches'
  // mark, which the shell always carries). A time-out of zero or
  // below signals at once. Throws AgentErrorException(machineBusy) when kMaxConcurrent runs are
  // going on, the refusal of requireShell() when the shell is not there to start,
  // std::system_error when it cannot be started otherwise (a missing working folder among them),
  // std::invalid_argument for a request that is not representable(). A command that fails, times
  // out or is killed is no error. The result's exit code is the shell's exit status, or the
  // number of the signal that ended it; its streams keep at most kMaxOutputBytes each.
  platform::Task<ShellResult> run(ShellParams request);

  // Whether run() takes the request's texts: none holds NUL (an argument vector would cut it),
  // and every variable name is non-empty and holds no "=". Any thread.
  static bool representable(const ShellParams& request);

  // Throws DetailedAgentError (internal_error, details "shell") naming the shell when it is
  // missing, not a file or not executable: no command can run then, so the request is refused
  // before anyone is asked about it. Any thread.
  void requireShell() const;

  // Runs admitted and not yet finished (runner's executor).
  std::int64_t running() const { return running_; }

 private:
  platform::Task<ShellResult> runAdmitted(const ShellParams& request);

  platform::Executor executor_;
  Options options_;
  std::int64_t running_ = 0;
};

}  // namespace kelvo
