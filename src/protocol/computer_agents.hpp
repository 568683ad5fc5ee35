#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "base/reference_date.hpp"

namespace kelvo {

// One live agent on this computer, as the service reports it. Its identity is
// `ref`; two agents are equal when all five fields are.
struct ComputerAgent {
  std::string ref;
  std::string name;
  std::optional<std::string> task = std::nullopt;  // never an empty text
  std::optional<std::string> connectionId = std::nullopt;
  base::WallTime since{};

  friend bool operator==(const ComputerAgent&, const ComputerAgent&) = default;
};

// The live-agents picture: the agent holding control, those waiting for it and
// those the owner paused, each list in the service's order.
struct ComputerAgents {
  std::optional<ComputerAgent> holder = std::nullopt;
  std::vector<ComputerAgent> waiting = {};
  std::vector<ComputerAgent> paused = {};

  // No holder, nobody waiting or paused.
  static ComputerAgents none() { return {}; }
  bool isEmpty() const { return !holder && waiting.empty() && paused.empty(); }

  // The picture in the params of an "agents.update" request; none when they
  // do not read as one (any bad agent discards the whole update). An empty
  // task becomes no task; a "since" that is not an internet date-time with
  // fractional seconds becomes `now`, the time of parsing.
  static ComputerAgents parse(const boost::json::object& params, base::WallTime now);

  friend bool operator==(const ComputerAgents&, const ComputerAgents&) = default;
};

}  // namespace kelvo
