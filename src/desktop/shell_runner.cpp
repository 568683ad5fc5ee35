#include "desktop/shell_runner.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// GCC 12 takes the coroutine frames that the awaitable operators build for a mismatched
// new/delete pair; they are allocated and freed by the same frame class.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "base/posix_file.hpp"
#include "base/text.hpp"
#include "protocol/agent_error.hpp"

extern char** environ;

namespace kelvo {

namespace {

using platform::Task;
using Descriptor = boost::asio::posix::stream_descriptor;
using Timer = boost::asio::steady_timer;
using namespace boost::asio::experimental::awaitable_operators;

// After the group was killed past the deadline, how long the pipes may still deliver what its
// processes wrote before they died.
constexpr std::chrono::milliseconds kDrainAfterKill{500};
// Beyond this a time-out counts as "never" (and stays clear of clock overflow).
constexpr std::int64_t kLongestTimeoutMs = 10LL * 365 * 24 * 3600 * 1000;

[[noreturn]] void throwErrno(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

struct Pipe {
  base::UniqueFd read;
  base::UniqueFd write;
  static Pipe make() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throwErrno(errno, "pipe2");
    Pipe pipe{base::UniqueFd(fds[0]), base::UniqueFd(fds[1])};
    // Only our end: the command keeps an ordinary blocking pipe.
    const int flags = ::fcntl(fds[0], F_GETFL);
    if (flags < 0 || ::fcntl(fds[0], F_SETFL, flags | O_NONBLOCK) != 0) throwErrno(errno, "fcntl");
    return pipe;
  }
};

bool holdsNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// This process's environment with `extra` added, an entry of `extra` replacing a variable of the
// same name.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> merged;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (!extra.contains(std::string(name))) merged.emplace_back(text);
  }
  for (const auto& [name, value] : extra) merged.push_back(name + "=" + value);
  return merged;
}

struct Spawned {
  pid_t pid = 0;
  base::UniqueFd pidfd;
  base::UniqueFd out;
  base::UniqueFd err;
};

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

void check(int rc, const char* what) {
  if (rc != 0) throwErrno(rc, what);
}

Spawned spawnShell(const std::string& shell, const std::string& command,
                   const std::optional<std::string>& cwd,
                   const std::optional<std::map<std::string, std::string>>& env) {
  Pipe out = Pipe::make();
  Pipe err = Pipe::make();

  SpawnSetup setup;
  check(posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0), "spawn");
  check(posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), 1), "spawn");
  check(posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), 2), "spawn");
  if (cwd) check(posix_spawn_file_actions_addchdir_np(&setup.actions, cwd->c_str()), "spawn");
  // Descriptors of this program opened without close-on-exec stay here.
  check(posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3), "spawn");

  // A group of its own, so the time-out reaches every process the command starts; signals
  // this program ignores or blocks are not handed down.
  sigset_t noneBlocked;
  sigemptyset(&noneBlocked);
  sigset_t defaults;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  check(posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                        POSIX_SPAWN_SETSIGDEF),
        "spawn");
  check(posix_spawnattr_setpgroup(&setup.attributes, 0), "spawn");
  check(posix_spawnattr_setsigmask(&setup.attributes, &noneBlocked), "spawn");
  check(posix_spawnattr_setsigdefault(&setup.attributes, &defaults), "spawn");

  std::string argv0 = shell;
  std::string flag = "-lc";
  std::string text = command;
  std::array<char*, 4> argv{argv0.data(), flag.data(), text.data(), nullptr};

  // The command and everything it starts carry the mark of a start for an agent.
  auto extra = env.value_or(std::map<std::string, std::string>{});
  extra[platform::AgentLaunches::kMarkerVariable] = "1";
  std::vector<std::string> merged = environmentWith(extra);
  std::vector<char*> envp;
  for (std::string& entry : merged) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc =
      posix_spawn(&pid, shell.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
  if (rc != 0) throwErrno(rc, "posix_spawn");

  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    const int error = errno;
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    throwErrno(error, "pidfd_open");
  }
  return Spawned{pid, base::UniqueFd(pidfd), std::move(out.read), std::move(err.read)};
}

struct Stream {
  std::string kept;
  bool truncated = false;
  std::array<char, 65536> buffer{};
};

// Reads `pipe` to its end (or until cancelled or closed), keeping at most kMaxOutputBytes and
// dropping the rest, so the command never blocks on a full pipe.
Task<void> drain(Descriptor& pipe, Stream& stream) {
  for (;;) {
    auto [ec, n] = co_await pipe.async_read_some(boost::asio::buffer(stream.buffer),
                                                 boost::asio::as_tuple(boost::asio::use_awaitable));
    const auto room = static_cast<std::size_t>(ShellRunner::kMaxOutputBytes) - stream.kept.size();
    stream.kept.append(stream.buffer.data(), std::min(n, room));
    if (n >= room && n > 0) stream.truncated = true;
    if (ec) co_return;
  }
}

Task<void> drainBoth(Descriptor& out, Stream& outStream, Descriptor& err, Stream& errStream) {
  auto both = drain(out, outStream) && drain(err, errStream);
  co_await std::move(both);
}

// Returns when the process behind `pidfd` has ended (it is not reaped, so its id, and with it
// the id of its group, stays taken until reap()).
Task<void> exited(Descriptor& pidfd) {
  co_await pidfd.async_wait(Descriptor::wait_read,
                            boost::asio::as_tuple(boost::asio::use_awaitable));
}

Task<void> expired(Timer& timer) {
  co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

// True when `pidfd` reports the exit before `timer` expires.
Task<bool> exitedWithin(Descriptor& pidfd, Timer& timer) {
  auto race = exited(pidfd) || expired(timer);
  const auto winner = co_await std::move(race);
  co_return winner.index() == 0;
}

// The readers run apart from the exit wait; `finished` is cancelled (woken) when both ended.
struct Readers {
  bool done = false;
  Timer finished;
  explicit Readers(const platform::Executor& executor) : finished(executor) {
    finished.expires_at(Timer::time_point::max());
  }
};

// True when the readers end before `timer` expires.
Task<bool> drainedWithin(Readers& readers, Timer& timer) {
  if (readers.done) co_return true;
  auto race = expired(readers.finished) || expired(timer);
  co_await std::move(race);
  co_return readers.done;
}

// The exit status, or the number of the signal that ended the process; reaps it.
std::int32_t reap(pid_t pid) {
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  return -1;
}

}  // namespace

ShellRunner::ShellRunner(platform::Executor executor, Options options)
    : executor_(std::move(executor)), options_(std::move(options)) {}

void ShellRunner::requireShell() const {
  const std::string& shell = options_.shell;
  struct stat info {};
  const bool runnable = ::stat(shell.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                        ::access(shell.c_str(), X_OK) == 0;
  if (runnable) return;
  throw DetailedAgentError(AgentError::internalError,
                           "The shell " + shell +
                               " is missing or cannot be run, so no command can run on this "
                               "computer. Install it and try again.",
                           {{"shell", shell}});
}

bool ShellRunner::representable(const ShellParams& request) {
  // An argument vector cannot carry NUL: the shell would run a shorter command than was sent.
  if (holdsNul(request.command) || (request.cwd && holdsNul(*request.cwd))) return false;
  if (!request.env) return true;
  return std::ranges::none_of(*request.env, [](const auto& variable) {
    const auto& [name, value] = variable;
    return name.empty() || name.find('=') != std::string::npos || holdsNul(name) || holdsNul(value);
  });
}

Task<ShellResult> ShellRunner::run(ShellParams request) {
  if (!representable(request)) throw std::invalid_argument("shell run: text not representable");

  co_return co_await platform::runOn(executor_, [&]() -> Task<ShellResult> {
    if (running_ >= kMaxConcurrent) refuse(AgentError::machineBusy);
    ++running_;
    std::exception_ptr failure;
    ShellResult result;
    try {
      result = co_await runAdmitted(request);
    } catch (...) {
      failure = std::current_exception();
    }
    --running_;
    if (failure) std::rethrow_exception(failure);
    co_return result;
  });
}

Task<ShellResult> ShellRunner::runAdmitted(const ShellParams& request) {
  const auto start = std::chrono::steady_clock::now();
  requireShell();
  Spawned spawned = spawnShell(options_.shell, request.command, request.cwd, request.env);
  const pid_t group = spawned.pid;  // the shell leads its group
  if (options_.launches != nullptr) options_.launches->record(spawned.pid);

  Descriptor process(executor_, spawned.pidfd.release());
  Descriptor out(executor_, spawned.out.release());
  Descriptor err(executor_, spawned.err.release());
  Stream outStream;
  Stream errStream;
  Timer deadline(executor_);
  deadline.expires_after(
      std::chrono::milliseconds(std::clamp<std::int64_t>(request.timeoutMs, 0, kLongestTimeoutMs)));

  // Both streams are read from the start, so neither pipe fills up and stalls the command.
  Readers readers(executor_);
  platform::spawn(executor_, [&]() -> Task<void> {
    co_await drainBoth(out, outStream, err, errStream);
    readers.done = true;
    readers.finished.cancel();
  });

  bool timedOut = false;
  if (!co_await exitedWithin(process, deadline)) {
    timedOut = true;
    ::kill(-group, SIGTERM);
    Timer grace(executor_);
    grace.expires_after(options_.sigtermGrace);
    if (!co_await exitedWithin(process, grace)) {
      ::kill(-group, SIGKILL);
      co_await exited(process);
    }
  }

  // The deadline holds after the shell's exit too: whatever keeps a stream open past it ends
  // with the group, and what was read by then is the answer.
  if (!co_await drainedWithin(readers, deadline)) {
    timedOut = true;
    ::kill(-group, SIGKILL);
    Timer afterKill(executor_);
    afterKill.expires_after(kDrainAfterKill);
    if (!co_await drainedWithin(readers, afterKill)) {
      // Held open outside the group: stop reading.
      boost::system::error_code ignored;
      out.close(ignored);
      err.close(ignored);
      while (!readers.done) {
        auto wake = expired(readers.finished);
        co_await std::move(wake);
      }
    }
  }

  const std::int32_t exitCode = reap(group);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  co_return ShellResult{
      .durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(),
      .exitCode = exitCode,
      .stderr = base::validUtf8(errStream.kept),
      .stdout = base::validUtf8(outStream.kept),
      .timedOut = timedOut,
      .truncated = outStream.truncated || errStream.truncated,
  };
}

}  // namespace kelvo
