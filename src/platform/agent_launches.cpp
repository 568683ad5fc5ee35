#include "platform/agent_launches.hpp"

#include <array>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <unistd.h>

namespace kelvo::platform {

namespace {

// The most of a process's environment read: a larger one is read up to here.
constexpr std::streamsize kMaxEnvironmentBytes = 1 << 20;

}  // namespace

AgentLaunches::AgentLaunches(std::filesystem::path procRoot, std::int32_t self)
    : procRoot_(std::move(procRoot)), self_(self) {}

AgentLaunches& AgentLaunches::process() {
  static AgentLaunches launches("/proc", static_cast<std::int32_t>(::getpid()));
  return launches;
}

std::optional<AgentLaunches::Stat> AgentLaunches::stat(std::int32_t pid) const {
  if (pid <= 0) return std::nullopt;
  std::ifstream file(procRoot_ / std::to_string(pid) / "stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  // The command name, in parentheses, may hold spaces and parentheses: the fields are counted
  // after the last ')'. Then: state, parent (4th field), ... start time (22nd).
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string state;
  Stat found;
  fields >> state >> found.parent;
  found.ended = state == "Z" || state == "X";
  std::string skipped;
  for (int field = 5; field < 22 && fields; ++field) fields >> skipped;
  fields >> found.startTicks;
  if (!fields) return std::nullopt;
  return found;
}

bool AgentLaunches::carriesMarker(std::int32_t pid) const {
  std::ifstream file(procRoot_ / std::to_string(pid) / "environ", std::ios::binary);
  // Read in pieces: most environments are a few KiB, and this runs for each ancestor.
  std::string environment;
  std::array<char, 16 * 1024> piece{};
  while (static_cast<std::streamsize>(environment.size()) < kMaxEnvironmentBytes) {
    file.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    if (file.gcount() <= 0) break;
    environment.append(piece.data(), static_cast<std::size_t>(file.gcount()));
  }
  const std::string entry = std::string(kMarkerVariable) + "=";
  std::size_t start = 0;
  while (start < environment.size()) {
    auto end = environment.find('\0', start);
    if (end == std::string::npos) end = environment.size();
    if (std::string_view(environment).substr(start, end - start).starts_with(entry)) return true;
    start = end + 1;
  }
  return false;
}

void AgentLaunches::record(std::int32_t pid) {
  const auto found = stat(pid);
  if (!found) return;
  std::lock_guard lock(mutex_);
  if (launched_.size() >= kMaxKept) {
    // The processes that have ended (or whose pid another process holds now) go first.
    std::erase_if(launched_, [this](const auto& kept) {
      const auto now = stat(kept.first);
      return !now || now->startTicks != kept.second;
    });
  }
  if (launched_.size() >= kMaxKept) launched_.erase(launched_.begin());
  launched_[pid] = found->startTicks;
}

bool AgentLaunches::startedForAgent(std::int32_t pid) const {
  if (pid <= 0) return true;  // the kernel could not name it (another pid namespace)
  std::int32_t child = 0;     // the process looked at before `pid`, whose parent it is
  for (int depth = 0; depth < kMaxDepth && pid > 1 && pid != self_; ++depth) {
    auto found = stat(pid);
    if (!found && child != 0) {
      // The parent ended after its child was read: the child has another parent now.
      const auto again = stat(child);
      if (again && !again->ended && again->parent != pid) {
        pid = again->parent;
        continue;
      }
    }
    if (!found || found->ended) return true;
    {
      std::lock_guard lock(mutex_);
      const auto kept = launched_.find(pid);
      if (kept != launched_.end() && kept->second == found->startTicks) return true;
    }
    if (carriesMarker(pid)) return true;
    child = pid;
    pid = found->parent;
  }
  return false;
}

}  // namespace kelvo::platform
