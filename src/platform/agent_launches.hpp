#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

namespace kelvo::platform {

// The processes this program started for agents (applications, the handlers of addresses, shell
// commands), so that what one of them starts later, this program among others, is known for
// what it is: not the owner's hand.
//
// A process counts as started for an agent when it, or one of its ancestors up to this program,
// is a recorded process (the same process: its pid and its start time), or when it or one of
// those ancestors carries kMarkerVariable in its environment, which every launch for an agent
// sets. The ancestry reaches a process that a launched one started and then left (it is handed
// to another parent), the variable one that cleared it; only one that does both is missed.
//
// The answer fails closed: a process that has ended (gone from /proc, or a zombie whose
// environment is gone) or cannot be read, or an ancestor that cannot be read, counts as started
// for an agent, since whatever it was cannot be known any more. An ancestor that ends while it is
// looked at is no such case: its child, handed to another parent, is looked at again.
//
// Thread-safe: launches are recorded on the main thread and the runners' executors, and asked
// about on the main thread. /proc is read at each question.
class AgentLaunches {
 public:
  // Set, to "1", in the environment of every process started for an agent.
  static constexpr const char* kMarkerVariable = "KELVO_STARTED_FOR_AGENT";
  // The most launches kept: when they are reached, processes that have ended go, then one more
  // if need be.
  static constexpr std::size_t kMaxKept = 1024;
  // The most ancestors looked at.
  static constexpr int kMaxDepth = 64;

  // `procRoot`: where /proc is (tests pass a folder of their own); `self`: this program's pid,
  // where the look up the ancestry stops.
  explicit AgentLaunches(std::filesystem::path procRoot = "/proc", std::int32_t self = 0);

  // The record of this process, which its launches for agents use.
  static AgentLaunches& process();

  // The process `pid` was started for an agent. One that cannot be read (it has ended) is not
  // recorded.
  void record(std::int32_t pid);
  // Whether the process `pid` was started for an agent, or descends from one that was, or can
  // no longer be told apart (see above).
  bool startedForAgent(std::int32_t pid) const;

 private:
  struct Stat {
    std::int32_t parent = 0;
    unsigned long long startTicks = 0;
    bool ended = false;  // a zombie, or dead: its pid is still in /proc
  };
  std::optional<Stat> stat(std::int32_t pid) const;
  bool carriesMarker(std::int32_t pid) const;

  std::filesystem::path procRoot_;
  std::int32_t self_;
  mutable std::mutex mutex_;
  // pid -> start time (clock ticks after boot) of the recorded process.
  std::map<std::int32_t, unsigned long long> launched_;
};

}  // namespace kelvo::platform
