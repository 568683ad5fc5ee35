#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kelvo::platform {

// What /proc tells of one process: its program and when it started.
struct ProcessIdentity {
  // The file name of its program; its command name when the link is unreadable.
  std::optional<std::string> executable;
  // The folder of its program; none when the link is unreadable.
  std::optional<std::string> executableFolder;
  std::optional<std::chrono::system_clock::time_point> launchDate;

  bool operator==(const ProcessIdentity&) const = default;
};

// The identities of processes by pid, read from /proc once per process and kept.
//
// A look-up reads only /proc/<pid>/stat: the kept identity is used while the pid is held by the
// same process (same start time) running a program of the same command name, which a new
// program started in the process (exec) changes. Otherwise the program's link and the boot time
// are read again. Not thread-safe: its owner serialises the calls.
class ProcessIdentities {
 public:
  // `procRoot`: where /proc is (tests pass a folder of their own).
  explicit ProcessIdentities(std::string procRoot = "/proc") : procRoot_(std::move(procRoot)) {}

  // Nothing is known of pid 0 or below; an unreadable process has an identity of empties.
  ProcessIdentity identity(std::int32_t pid);

  // Identities read afresh by the calls so far (the rest came from the kept ones).
  std::uint64_t reads() const { return reads_; }

 private:
  // The process's start in clock ticks after boot and its command name, from its stat line.
  struct Stamp {
    unsigned long long startTicks = 0;
    std::string command;
    bool operator==(const Stamp&) const = default;
  };
  std::optional<Stamp> stamp(std::int32_t pid) const;
  ProcessIdentity read(std::int32_t pid, const std::optional<Stamp>& stamp) const;

  struct Kept {
    Stamp stamp;
    ProcessIdentity identity;
  };
  std::string procRoot_;
  std::map<std::int32_t, Kept> kept_;
  std::uint64_t reads_ = 0;
};

}  // namespace kelvo::platform
