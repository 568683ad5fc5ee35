#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/system_info.hpp"

namespace kelvo::platform {

// The facts of the simulated computer. An absent one plays a query the system
// cannot answer.
struct SimSystemFacts {
  std::optional<std::string> computerName = "Kelvo Sim";
  std::optional<OsVersion> osVersion = OsVersion{6, 1, 0};
  std::optional<std::uint64_t> residentMemoryBytes = std::uint64_t{64} << 20;
  std::optional<std::uint64_t> homeVolumeAvailableBytes = std::uint64_t{100} << 30;
  friend bool operator==(const SimSystemFacts&, const SimSystemFacts&) = default;
};

// The simulated computer's facts. Tests change them at any time, from any
// thread.
class SimSystemInfo final : public SystemInfo {
 public:
  using Facts = SimSystemFacts;

  explicit SimSystemInfo(Facts facts = {}) : facts_(std::move(facts)) {}

  std::optional<std::string> computerName() const override;
  std::optional<OsVersion> osVersion() const override;
  std::optional<std::uint64_t> residentMemoryBytes() const override;
  std::optional<std::uint64_t> homeVolumeAvailableBytes() const override;

  Facts facts() const;
  void setComputerName(std::optional<std::string> name);
  void setOsVersion(std::optional<OsVersion> version);
  void setResidentMemoryBytes(std::optional<std::uint64_t> bytes);
  void setHomeVolumeAvailableBytes(std::optional<std::uint64_t> bytes);

 private:
  mutable std::mutex mutex_;
  Facts facts_;
};

}  // namespace kelvo::platform
