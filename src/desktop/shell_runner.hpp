#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/executor.hpp"
#include "platform/hop.hpp"

namespace kelvo {

// What one shell command did.
struct ShellRunResult {
  // The shell's exit status, or the number of the signal that ended it.
  std::int32_t exitCode = 0;
  std::string stdout;  // the kept bytes, as UTF-8 (ill-formed sequences become U+FFFD)
  std::string stderr;
  std::int64_t durationMs = 0;  // start to the end of both streams, truncated
  bool truncated = false;       // a stream reached kMaxOutputBytes
  bool timedOut = false;        // the time-out passed before the streams ended
  friend bool operator==(const ShellRunResult&, const ShellRunResult&) = default;
};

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
  };

  explicit ShellRunner(platform::Executor executor) : ShellRunner(std::move(executor), {}) {}
  ShellRunner(platform::Executor executor, Options options);

  const platform::Executor& executor() const { return executor_; }

  // Runs `command` unchanged as the shell's argument. `cwd`: the working folder, taken as it
  // stands (no tilde expansion); none inherits this process's. `env`: variables added to this
  // process's environment, replacing those of the same name. A time-out of zero or below
  // signals at once. Throws AgentErrorException(machineBusy) when kMaxConcurrent runs are
  // going on, the refusal of requireShell() when the shell is not there to start,
  // std::system_error when it cannot be started otherwise (a missing working folder among them),
  // std::invalid_argument for a text holding NUL or a variable name that is empty or holds "=".
  // A command that fails, times out or is killed is no error.
  platform::Task<ShellRunResult> run(std::string command, std::optional<std::string> cwd,
                                     std::int64_t timeoutMs,
                                     std::optional<std::map<std::string, std::string>> env);

  // Whether run() takes these texts: none holds NUL (an argument vector would cut it), and every
  // variable name is non-empty and holds no "=". Any thread.
  static bool representable(std::string_view command, const std::optional<std::string>& cwd,
                            const std::optional<std::map<std::string, std::string>>& env);

  // Throws DetailedAgentError (internal_error, details "shell") naming the shell when it is
  // missing, not a file or not executable: no command can run then, so the request is refused
  // before anyone is asked about it. Any thread.
  void requireShell() const;

  // Runs admitted and not yet finished (runner's executor).
  std::int64_t running() const { return running_; }

 private:
  platform::Task<ShellRunResult> runAdmitted(
      const std::string& command, const std::optional<std::string>& cwd, std::int64_t timeoutMs,
      const std::optional<std::map<std::string, std::string>>& env);

  platform::Executor executor_;
  Options options_;
  std::int64_t running_ = 0;
};

}  // namespace kelvo
