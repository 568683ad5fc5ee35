// The shell runner with real processes: output capture and limits, exit statuses and signals,
// time-outs, the detached background process, admission, working folder and environment.
#include "desktop/shell_runner.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "../support/temp_dir.hpp"
#include "await_task.hpp"
#include "platform/actor_pool.hpp"
#include "protocol/agent_error.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using Env = std::map<std::string, std::string>;

// A run started without waiting for it; the test drives the io_context until it ends.
struct PendingRun {
  std::optional<ShellResult> result;
  std::exception_ptr failure;
  bool done = false;
};

class ShellRunnerTest : public ::testing::Test {
 protected:
  ShellResult run(std::string command, std::int64_t timeoutMs = 60000,
                  std::optional<std::string> cwd = std::nullopt,
                  std::optional<Env> env = std::nullopt) {
    return testing::awaitTask(io, runner.run({.command = std::move(command),
                                              .cwd = std::move(cwd),
                                              .env = std::move(env),
                                              .timeoutMs = timeoutMs}));
  }

  std::shared_ptr<PendingRun> start(std::string command) {
    auto pending = std::make_shared<PendingRun>();
    boost::asio::co_spawn(io, runner.run({.command = std::move(command)}),
                          [pending](std::exception_ptr error, ShellResult result) {
                            pending->failure = error;
                            if (!error) pending->result = std::move(result);
                            pending->done = true;
                          });
    io.restart();
    io.poll();
    return pending;
  }

  // Runs the io_context until `done` holds; fails after a generous bound.
  void runUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the state never came";
      io.restart();
      io.run_for(20ms);
    }
  }

  boost::asio::io_context io;
  platform::ActorPool pool{2};
  ShellRunner runner{pool.makeSerialExecutor(), {.sigtermGrace = 300ms}};
  testing::TempDir dir{"kelvo-shell"};
};

TEST_F(ShellRunnerTest, CapturesStreamsAndReportsHowTheShellEnded) {
  struct Case {
    std::string command;
    std::int32_t exitCode;
    std::string stdout;
    std::string stderr;
  };
  const Case cases[] = {
      {"echo hi", 0, "hi\n", ""},
      {"exit 3", 3, "", ""},
      {"echo oops >&2; exit 1", 1, "", "oops\n"},
      // Ended by a signal: its number.
      {"kill -TERM $$", 15, "", ""},
      // Standard input is the null device: end of file at once.
      {"cat; echo done", 0, "done\n", ""},
      // Bytes that are not UTF-8 become U+FFFD.
      {"printf 'a\\377b'", 0,
       "a\xEF\xBF\xBD"
       "b",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const ShellResult result = run(c.command);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.stdout, c.stdout);
    EXPECT_EQ(result.stderr, c.stderr);
    EXPECT_FALSE(result.truncated);
    EXPECT_FALSE(result.timedOut);
    EXPECT_GE(result.durationMs, 0);
  }
}

TEST_F(ShellRunnerTest, KeepsAtMostOneMebibytePerStreamAndDrainsTheRest) {
  struct Case {
    const char* command;
    std::size_t kept;
    bool truncated;
  };
  const Case cases[] = {
      {"head -c 1048575 /dev/zero", 1048575, false},
      {"head -c 1048576 /dev/zero", 1048576, true},
      // Both streams at once: the command never stalls on a full pipe.
      {"head -c 5242880 /dev/zero >&2; head -c 5242880 /dev/zero", 1048576, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const ShellResult result = run(c.command);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.stdout.size(), c.kept);
    EXPECT_EQ(result.truncated, c.truncated);
  }
}

TEST_F(ShellRunnerTest, TimeOutEndsTheWholeGroup) {
  // The shell and its child both ignore SIGTERM: SIGKILL after the grace.
  // The time-outs leave a login shell on a busy machine time to print before it is stopped.
  const ShellResult stubborn = run("trap '' TERM; echo started; sleep 30; echo never", 3000);
  EXPECT_TRUE(stubborn.timedOut);
  EXPECT_EQ(stubborn.exitCode, 9);
  EXPECT_EQ(stubborn.stdout, "started\n");
  EXPECT_LT(stubborn.durationMs, 20000);

  // Zero (or less) signals at once.
  for (std::int64_t timeout : {0, -5}) {
    const ShellResult result = run("sleep 30", timeout);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitCode, 15);
  }
  // An enormous time-out is a long one, not an overflow.
  EXPECT_FALSE(run("true", std::numeric_limits<std::int64_t>::max()).timedOut);
}

TEST_F(ShellRunnerTest, BackgroundProcessHoldingTheOutputDoesNotHoldTheResultForEver) {
  const ShellResult detached = run("echo before; sleep 30 &", 3000);
  EXPECT_TRUE(detached.timedOut);
  EXPECT_EQ(detached.exitCode, 0) << "the shell itself ended normally";
  EXPECT_EQ(detached.stdout, "before\n");
  EXPECT_LT(detached.durationMs, 20000);

  // One that closes the stream within the time-out is waited for.
  const ShellResult late = run("(sleep 0.2; echo late) &", 60000);
  EXPECT_FALSE(late.timedOut);
  EXPECT_EQ(late.stdout, "late\n");
}

TEST_F(ShellRunnerTest, FifthConcurrentRunIsRefusedAsBusy) {
  const std::string release = (dir.path() / "release").string();
  std::vector<std::shared_ptr<PendingRun>> runs;
  for (int i = 0; i < 4; ++i) {
    const std::string started = (dir.path() / ("started" + std::to_string(i))).string();
    runs.push_back(start("touch '" + started + "'; while [[ ! -e '" + release +
                         "' ]]; do sleep 0.02; done; echo " + std::to_string(i)));
  }
  runUntil([&] {
    for (int i = 0; i < 4; ++i) {
      if (!std::filesystem::exists(dir.path() / ("started" + std::to_string(i)))) return false;
    }
    return true;
  });

  // Refused at once, while the four still run.
  const auto fifth = start("echo fifth");
  runUntil([&] { return fifth->done; });
  try {
    if (fifth->failure) std::rethrow_exception(fifth->failure);
    ADD_FAILURE() << "a fifth run was admitted";
  } catch (const AgentErrorException& error) {
    EXPECT_EQ(error.error(), AgentError::machineBusy);
  }
  for (const auto& pending : runs) EXPECT_FALSE(pending->done);

  dir.write("release", "");
  runUntil([&] {
    for (const auto& pending : runs) {
      if (!pending->done) return false;
    }
    return true;
  });
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(runs[i]->result) << i;
    EXPECT_EQ(runs[i]->result->stdout, std::to_string(i) + "\n");
  }
  EXPECT_EQ(run("echo again").stdout, "again\n");
}

TEST_F(ShellRunnerTest, WorkingFolderAndEnvironment) {
  const std::string folder = std::filesystem::canonical(dir.path()).string();
  EXPECT_EQ(run("pwd -P", 60000, folder).stdout, folder + "\n");

  // A missing folder is the process facility's error, and the run is given back.
  EXPECT_THROW(run("pwd", 60000, folder + "/missing"), std::system_error);
  EXPECT_EQ(run("echo still", 60000, folder).stdout, "still\n");

  ::setenv("KELVO_SHELL_TEST", "inherited", 1);
  const std::string show = "print -r -- \"$KELVO_SHELL_TEST|$KELVO_EXTRA\"";
  EXPECT_EQ(run(show).stdout, "inherited|\n");
  EXPECT_EQ(run(show, 60000, std::nullopt,
                Env{{"KELVO_SHELL_TEST", "replaced"}, {"KELVO_EXTRA", "a b=c"}})
                .stdout,
            "replaced|a b=c\n");
  ::unsetenv("KELVO_SHELL_TEST");
}

TEST_F(ShellRunnerTest, MissingShellIsNamedAndTheRunGivenBack) {
  const std::string missing = (dir.path() / "zsh").string();
  ShellRunner absent{pool.makeSerialExecutor(), {.shell = missing}};
  EXPECT_THROW(absent.requireShell(), DetailedAgentError);
  try {
    testing::awaitTask(io, absent.run({.command = "true"}));
    ADD_FAILURE() << "ran without a shell";
  } catch (const DetailedAgentError& refusal) {
    EXPECT_EQ(refusal.error, AgentError::internalError);
    EXPECT_EQ(refusal.details, (DetailedAgentError::Details{{"shell", missing}}));
  }
  EXPECT_EQ(absent.running(), 0);
  EXPECT_NO_THROW(runner.requireShell());
}

TEST_F(ShellRunnerTest, TextsAnArgumentVectorCannotCarryAreRefusedBeforeAnythingRuns) {
  const std::string marker = (dir.path() / "ran").string();
  const std::string nul("\0", 1);
  EXPECT_THROW(run("touch '" + marker + "'" + nul + "; echo cut"), std::invalid_argument);
  EXPECT_THROW(run("touch '" + marker + "'", 60000, "/tmp" + nul + "x"), std::invalid_argument);
  for (const Env& env :
       {Env{{"A" + nul, "1"}}, Env{{"B", "1" + nul}}, Env{{"", "1"}}, Env{{"C=D", "1"}}}) {
    EXPECT_THROW(run("touch '" + marker + "'", 60000, std::nullopt, env), std::invalid_argument);
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace kelvo
