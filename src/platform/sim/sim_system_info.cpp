#include "platform/sim/sim_system_info.hpp"

#include <utility>

namespace kelvo::platform {

std::optional<std::string> SimSystemInfo::computerName() const {
  return facts().computerName;
}

std::optional<OsVersion> SimSystemInfo::osVersion() const {
  return facts().osVersion;
}

std::optional<std::uint64_t> SimSystemInfo::residentMemoryBytes() const {
  return facts().residentMemoryBytes;
}

std::optional<std::uint64_t> SimSystemInfo::homeVolumeAvailableBytes() const {
  return facts().homeVolumeAvailableBytes;
}

SimSystemInfo::Facts SimSystemInfo::facts() const {
  std::lock_guard lock(mutex_);
  return facts_;
}

void SimSystemInfo::setComputerName(std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  facts_.computerName = std::move(name);
}

void SimSystemInfo::setOsVersion(std::optional<OsVersion> version) {
  std::lock_guard lock(mutex_);
  facts_.osVersion = version;
}

void SimSystemInfo::setResidentMemoryBytes(std::optional<std::uint64_t> bytes) {
  std::lock_guard lock(mutex_);
  facts_.residentMemoryBytes = bytes;
}

void SimSystemInfo::setHomeVolumeAvailableBytes(std::optional<std::uint64_t> bytes) {
  std::lock_guard lock(mutex_);
  facts_.homeVolumeAvailableBytes = bytes;
}

}  // namespace kelvo::platform
