#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/activity_kind.hpp"
#include "base/reference_date.hpp"
#include "protocol/json_coding.hpp"

namespace kelvo {

// One entry of the activity log. Texts are stored resolved (already
// localised). Stored as a JSON object with the field names as keys; optional
// fields are left out when unset, `at` is seconds since 2001-01-01 UTC and `id`
// an upper-case UUID text.
struct ActivityEntry {
  std::string id;
  base::WallTime at{};
  std::string platformName;
  std::string summary;
  std::optional<ActivityKind> kind;
  std::optional<std::string> connectionId;
  std::optional<std::string> note;
  std::optional<std::string> detail;
  std::optional<std::int64_t> count;  // unset means once
  std::optional<std::string> agentName;

  // `kind`, or for an entry without one the guess from its platform name.
  ActivityKind resolvedKind() const;

  // Fails (json::ReadError) when id, at, platformName or summary is missing or
  // of the wrong type, the id is not a UUID text, or an optional field holds a
  // value of the wrong type; an unknown kind text reads as system.
  static ActivityEntry read(json::ObjectReader& reader);
  void write(json::ObjectWriter& writer) const;

  friend bool operator==(const ActivityEntry&, const ActivityEntry&) = default;
};

}  // namespace kelvo
