#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelvo::platform {

// The running operating system's version as three numbers.
struct OsVersion {
  std::uint32_t majorVersion = 0;
  std::uint32_t minorVersion = 0;
  std::uint32_t patchVersion = 0;
  friend bool operator==(const OsVersion&, const OsVersion&) = default;
};

// Facts about this computer and this process. Each query asks the system
// afresh and gives nothing when the system cannot answer. Every member may be
// called from any thread.
class SystemInfo {
 public:
  virtual ~SystemInfo() = default;

  // The computer's name as the system keeps it, unchanged (it may hold any
  // bytes, control characters included).
  virtual std::optional<std::string> computerName() const = 0;
  virtual std::optional<OsVersion> osVersion() const = 0;
  // Resident memory of this process, in bytes.
  virtual std::optional<std::uint64_t> residentMemoryBytes() const = 0;
  // Bytes an unprivileged process may still write on the volume that holds the
  // user's home folder.
  virtual std::optional<std::uint64_t> homeVolumeAvailableBytes() const = 0;
};

}  // namespace kelvo::platform
