#include "platform/linux/kernel/process_identities.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

#include <unistd.h>

#include "base/text.hpp"

namespace kelvo::platform {
namespace {

// Beyond this many kept identities the oldest processes have mostly ended: all are dropped.
constexpr std::size_t kMaxKept = 1024;

std::string processFolder(const std::string& root, std::int32_t pid) {
  return root + "/" + std::to_string(pid);
}

// The file name of a process's program; from its command name when the link is unreadable.
std::optional<std::string> executableName(const std::string& folder) {
  std::error_code ec;
  auto target = std::filesystem::read_symlink(folder + "/exe", ec);
  if (!ec) {
    std::string name = target.filename().string();
    constexpr std::string_view deleted = " (deleted)";
    if (name.size() > deleted.size() && name.ends_with(deleted))
      name.resize(name.size() - deleted.size());
    if (!name.empty()) return base::validUtf8(name);
  }
  std::ifstream comm(folder + "/comm");
  std::string name;
  if (std::getline(comm, name) && !name.empty()) return base::validUtf8(name);
  return std::nullopt;
}

// The folder of a process's program; none when the link is unreadable.
std::optional<std::string> executableFolder(const std::string& folder) {
  std::error_code ec;
  const auto target = std::filesystem::read_symlink(folder + "/exe", ec);
  if (ec || !target.has_parent_path()) return std::nullopt;
  return base::validUtf8(target.parent_path().string());
}

// When the computer started, in seconds since the epoch ("btime" of /proc/stat); -1 when
// unreadable. The file is searched as one text: its interrupt counts come first and are long.
long long bootTime(const std::string& root) {
  std::ifstream file(root + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  constexpr std::string_view key = "\nbtime ";
  const auto at = stat.find(key);
  if (at == std::string::npos) return -1;
  char* end = nullptr;
  const long long seconds = std::strtoll(stat.c_str() + at + key.size(), &end, 10);
  return end != stat.c_str() + at + key.size() ? seconds : -1;
}

// When a process started: its start in clock ticks after boot added to the boot time. None
// when either is unknown.
std::optional<std::chrono::system_clock::time_point> launchDate(const std::string& root,
                                                                unsigned long long ticks) {
  const long long bootSeconds = bootTime(root);
  const long perSecond = sysconf(_SC_CLK_TCK);
  if (bootSeconds < 0 || perSecond <= 0 || ticks == 0) return std::nullopt;
  const auto sinceBoot = std::chrono::milliseconds(
      static_cast<long long>(ticks / static_cast<unsigned long long>(perSecond)) * 1000 +
      static_cast<long long>(ticks % static_cast<unsigned long long>(perSecond)) * 1000 /
          perSecond);
  return std::chrono::system_clock::time_point(std::chrono::seconds(bootSeconds)) + sinceBoot;
}

}  // namespace

std::optional<ProcessIdentities::Stamp> ProcessIdentities::stamp(std::int32_t pid) const {
  std::ifstream statFile(processFolder(procRoot_, pid) + "/stat");
  std::string stat;
  if (!std::getline(statFile, stat)) return std::nullopt;
  // The command name may hold spaces and parentheses: it runs from the first '(' to the last
  // ')', and the fields are counted after it.
  const auto open = stat.find('(');
  const auto close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  Stamp found;
  found.command = stat.substr(open + 1, close - open - 1);
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index == 22) found.startTicks = std::strtoull(field.c_str(), nullptr, 10);
  }
  return found;
}

ProcessIdentity ProcessIdentities::read(std::int32_t pid, const std::optional<Stamp>& stamp) const {
  const std::string folder = processFolder(procRoot_, pid);
  ProcessIdentity identity;
  identity.executable = executableName(folder);
  identity.executableFolder = executableFolder(folder);
  if (stamp) identity.launchDate = launchDate(procRoot_, stamp->startTicks);
  return identity;
}

ProcessIdentity ProcessIdentities::identity(std::int32_t pid) {
  if (pid <= 0) return {};
  auto current = stamp(pid);
  if (current) {
    if (const auto kept = kept_.find(pid); kept != kept_.end() && kept->second.stamp == *current) {
      return kept->second.identity;
    }
  }
  ++reads_;
  ProcessIdentity identity = read(pid, current);
  if (!current) {
    kept_.erase(pid);  // ended, or never readable
    return identity;
  }
  if (kept_.size() >= kMaxKept) kept_.clear();
  kept_[pid] = Kept{std::move(*current), identity};
  return identity;
}

}  // namespace kelvo::platform
