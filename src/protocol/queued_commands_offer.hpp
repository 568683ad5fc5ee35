#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "base/reference_date.hpp"

namespace kelvo {

// One command the service queued while this computer was away, as offered to it.
struct QueuedCommandInfo {
  std::string commandId;  // never empty; decisions name commands by it
  std::string type;       // may be empty
  std::string summary;    // one line for the owner; the type when the offer gives none
  std::optional<base::WallTime> expiresAt;

  friend bool operator==(const QueuedCommandInfo&, const QueuedCommandInfo&) = default;
};

// The commands the service offers for one connection with "queue.offer".
struct QueuedCommandsOffer {
  std::string connectionId;  // never empty
  std::string platformName;
  std::vector<QueuedCommandInfo> commands;  // in the order of the request; may be empty

  // Reads the parameters of "queue.offer". Nothing when they do not form an offer: an absent or
  // empty "connectionId", "commands" that is not an array of objects, or one command without a
  // non-empty "commandId" or a string "type" refuses the whole offer. An "expiresAt" that is not
  // an internet date-time with fractional seconds leaves the date absent; the command stays.
  static std::optional<QueuedCommandsOffer> parse(const boost::json::object& params);

  friend bool operator==(const QueuedCommandsOffer&, const QueuedCommandsOffer&) = default;
};

}  // namespace kelvo
