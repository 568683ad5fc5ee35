#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_info.hpp"

namespace kelvo::platform {

// Where the Linux facts come from; tests point them at files of their own.
struct LinuxSystemInfoOptions {
  std::filesystem::path machineInfo = "/etc/machine-info";
  std::filesystem::path statm = "/proc/self/statm";
  // The folder whose volume is measured; empty: $HOME, else the user's home
  // folder from the password database.
  std::filesystem::path home = {};
};

// The facts of this Linux computer:
// - computer name: PRETTY_HOSTNAME of /etc/machine-info (the name the owner
//   chose, as systemd-hostnamed keeps it) when set and not empty, else the host
//   name;
// - system version: the first three numbers of the kernel release (uname -r),
//   missing ones 0: "6.1.0-18-amd64" is 6.1.0, "6.8-rc1" is 6.8.0;
// - resident memory: the second field of /proc/self/statm times the page size;
// - available bytes: statvfs of the home folder, f_bavail blocks of f_frsize.
class LinuxSystemInfo final : public SystemInfo {
 public:
  explicit LinuxSystemInfo(LinuxSystemInfoOptions options = {});

  std::optional<std::string> computerName() const override;
  std::optional<OsVersion> osVersion() const override;
  std::optional<std::uint64_t> residentMemoryBytes() const override;
  std::optional<std::uint64_t> homeVolumeAvailableBytes() const override;

 private:
  LinuxSystemInfoOptions options_;
};

// The value of the last assignment to `key` in a file of shell-style
// assignments such as /etc/machine-info (KEY=value, KEY="value" or
// KEY='value'; backslash escapes outside single quotes; lines starting with
// '#' or ';' are comments). Nothing when the key is not assigned.
std::optional<std::string> environmentFileValue(std::string_view text, std::string_view key);

// The version at the start of a kernel release text; nothing when it does not
// start with a number or a number does not fit 32 bits.
std::optional<OsVersion> parseKernelRelease(std::string_view release);

}  // namespace kelvo::platform
