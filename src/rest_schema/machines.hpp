#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "protocol/machine_status.hpp"
#include "rest_schema/rest_model.hpp"

// The service's view of a linked machine, and the integrator's billing subscription.
namespace kelvo::rest {

// Shared with the machine protocol: "asleep", "no_gui_session", "ready", "screen_locked",
// "unknown" and "linux", "macos", "windows".
using kelvo::MachineOS;
using kelvo::ReportedAvailability;

// A machine's display. Same keys as the protocol's DisplayInfo, a type of its own.
struct MachineDisplay {
  std::int64_t displayID;
  std::int64_t heightPoints;  // points
  double scaleFactor;         // pixels per point; must be finite to be written
  std::int64_t widthPoints;   // points

  enum class CodingKeys { displayID, heightPoints, scaleFactor, widthPoints };
  friend constexpr auto rawValues(CodingKeys) {
    return std::to_array<std::string_view>(
        {"displayId", "heightPoints", "scaleFactor", "widthPoints"});
  }
  static constexpr auto jsonFields() {
    return std::tuple{rest::field(CodingKeys::displayID, &MachineDisplay::displayID),
                      rest::field(CodingKeys::heightPoints, &MachineDisplay::heightPoints),
                      rest::field(CodingKeys::scaleFactor, &MachineDisplay::scaleFactor),
                      rest::field(CodingKeys::widthPoints, &MachineDisplay::widthPoints)};
  }
};

// A machine's two desktop permissions.
struct MachinePermissions {
  bool accessibility;
  bool screenRecording;

  enum class CodingKeys { accessibility, screenRecording };
  friend constexpr auto rawValues(CodingKeys) {
    return std::to_array<std::string_view>({"accessibility", "screenRecording"});
  }
  static constexpr auto jsonFields() {
    return std::tuple{
        rest::field(CodingKeys::accessibility, &MachinePermissions::accessibility),
        rest::field(CodingKeys::screenRecording, &MachinePermissions::screenRecording)};
  }
};

// The service's view of one machine.
struct Machine {
  std::optional<std::string> appVersion;
  ReportedAvailability availability;
  std::optional<MachineDisplay> display;
  std::int64_t hiddenAppCount;  // applications the owner hides from agents
  std::optional<std::string> lastSeenAt;
  std::optional<std::string> macosVersion;
  bool online;
  MachineOS os;
  bool paused;
  MachinePermissions permissions;

  enum class CodingKeys {
    appVersion,
    availability,
    display,
    hiddenAppCount,
    lastSeenAt,
    macosVersion,
    online,
    os,
    paused,
    permissions,
  };
  friend constexpr auto rawValues(CodingKeys) {
    return std::to_array<std::string_view>({"appVersion", "availability", "display",
                                            "hiddenAppCount", "lastSeenAt", "macosVersion",
                                            "online", "os", "paused", "permissions"});
  }
  static constexpr auto jsonFields() {
    return std::tuple{rest::field(CodingKeys::appVersion, &Machine::appVersion),
                      rest::field(CodingKeys::availability, &Machine::availability),
                      rest::field(CodingKeys::display, &Machine::display),
                      rest::field(CodingKeys::hiddenAppCount, &Machine::hiddenAppCount),
                      rest::field(CodingKeys::lastSeenAt, &Machine::lastSeenAt),
                      rest::field(CodingKeys::macosVersion, &Machine::macosVersion),
                      rest::field(CodingKeys::online, &Machine::online),
                      rest::field(CodingKeys::os, &Machine::os),
                      rest::field(CodingKeys::paused, &Machine::paused),
                      rest::field(CodingKeys::permissions, &Machine::permissions)};
  }
};

// The service's plans: one without charge and three paid ones, from the smallest up. The raw
// values are this library's choice (docs/rest-schema.md).
enum class BillingPackage { free, starter, growth, scale };

constexpr auto rawValues(BillingPackage) {
  return std::to_array<std::string_view>({"free", "starter", "growth", "scale"});
}

enum class SubscriptionStatus { active, canceled, pastDue };

constexpr auto rawValues(SubscriptionStatus) {
  return std::to_array<std::string_view>({"active", "canceled", "past_due"});
}

namespace detail {

// One price; the unit of `amount` and the form of `currency` are the service's. PriceValue
// and CloudMACPrice are distinct types with this one shape; `Tag` only tells them apart.
template <class Tag>
struct PriceRecord {
  std::int64_t amount;
  std::string currency;

  enum class CodingKeys { amount, currency };
  friend constexpr auto rawValues(CodingKeys) {
    return std::to_array<std::string_view>({"amount", "currency"});
  }
  static constexpr auto jsonFields() {
    return std::tuple{rest::field(CodingKeys::amount, &PriceRecord::amount),
                      rest::field(CodingKeys::currency, &PriceRecord::currency)};
  }
};

}  // namespace detail

using PriceValue = detail::PriceRecord<struct PriceValueTag>;

// The integrator's subscription.
struct Subscription {
  std::int64_t activeMachines;
  bool cancelAtPeriodEnd;
  std::optional<std::string> currentPeriodEnd;
  std::int64_t machineLimit;
  BillingPackage package;
  std::optional<std::map<std::string, PriceValue>> prices;
  SubscriptionStatus status;
  std::optional<std::map<std::string, std::string>> upgradeUrls;

  enum class CodingKeys {
    activeMachines,
    cancelAtPeriodEnd,
    currentPeriodEnd,
    machineLimit,
    package,
    prices,
    status,
    upgradeUrls,
  };
  friend constexpr auto rawValues(CodingKeys) {
    return std::to_array<std::string_view>({"activeMachines", "cancelAtPeriodEnd",
                                            "currentPeriodEnd", "machineLimit", "package", "prices",
                                            "status", "upgradeUrls"});
  }
  static constexpr auto jsonFields() {
    return std::tuple{rest::field(CodingKeys::activeMachines, &Subscription::activeMachines),
                      rest::field(CodingKeys::cancelAtPeriodEnd, &Subscription::cancelAtPeriodEnd),
                      rest::field(CodingKeys::currentPeriodEnd, &Subscription::currentPeriodEnd),
                      rest::field(CodingKeys::machineLimit, &Subscription::machineLimit),
                      rest::field(CodingKeys::package, &Subscription::package),
                      rest::field(CodingKeys::prices, &Subscription::prices),
                      rest::field(CodingKeys::status, &Subscription::status),
                      rest::field(CodingKeys::upgradeUrls, &Subscription::upgradeUrls)};
  }
};

}  // namespace kelvo::rest
