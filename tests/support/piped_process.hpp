#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelvo::testing {

// This process's environment as "NAME=value" entries, with `env` added or replacing.
inline std::vector<std::string> environmentWith(const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : env) merged[name] = value;
  std::vector<std::string> entries;
  for (const auto& [name, value] : merged) entries.push_back(name + "=" + value);
  return entries;
}

// A child process started by argv (found on PATH, never through a shell), with optional pipes to
// its standard input and from its standard output (its standard error is then discarded), and
// `env` added to (or replacing entries of) this process's environment. Stopped by pid when it
// goes out of scope.
class PipedProcess {
 public:
  PipedProcess(const std::vector<std::string>& argv, bool pipeIn, bool pipeOut,
               const std::map<std::string, std::string>& env = {}) {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (pipeIn && pipe2(in, O_CLOEXEC) != 0) return;
    if (pipeOut && pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipeIn) posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    if (pipeOut) {
      posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> entries = environmentWith(env);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pipeIn) {
      close(in[0]);
      in_ = in[1];
    }
    if (pipeOut) {
      close(out[1]);
      out_ = out[0];
    }
  }
  PipedProcess(const PipedProcess&) = delete;
  PipedProcess& operator=(const PipedProcess&) = delete;
  ~PipedProcess() {
    closeInput();
    if (out_ >= 0) close(out_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  void write(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::write(in_, text.data(), text.size());
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void closeInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  // Reads standard output up to and without the first newline (or its end).
  std::string readLine() {
    std::string line;
    char c = 0;
    while (::read(out_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }
  std::string readAll() {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(out_, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    return text;
  }
  // The exit status, after the process ended by itself.
  int wait() {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

struct ProgramOutput {
  int status;
  std::string text;
};

// Runs a program to its end: its exit status and standard output.
inline ProgramOutput runProgram(const std::vector<std::string>& argv,
                                const std::map<std::string, std::string>& env = {}) {
  PipedProcess process(argv, false, true, env);
  std::string text = process.readAll();
  return ProgramOutput{process.wait(), std::move(text)};
}

}  // namespace kelvo::testing
