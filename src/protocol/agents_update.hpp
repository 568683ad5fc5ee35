#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <boost/json/object.hpp>

#include "protocol/json_coding.hpp"

namespace kelvo {

// One agent of an "agents.update".
struct HolderClass {
  std::optional<std::string> connectionID;
  std::string name;
  std::string ref;    // names the agent in "agent_pause" and "agent_resume" events
  std::string since;  // ISO 8601 text; the live-agents picture parses it
  std::optional<std::string> task;

  static constexpr auto jsonFields() {
    return std::tuple{
        json::field("connectionId", &HolderClass::connectionID),
        json::field("name", &HolderClass::name), json::field("ref", &HolderClass::ref),
        json::field("since", &HolderClass::since), json::field("task", &HolderClass::task)};
  }
  friend bool operator==(const HolderClass&, const HolderClass&) = default;
};

// The params of "agents.update": who holds control of the computer, who waits, who is paused.
struct AgentsUpdate {
  std::optional<HolderClass> holder;
  std::vector<HolderClass> paused;
  std::vector<HolderClass> waiting;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("holder", &AgentsUpdate::holder),
                      json::field("paused", &AgentsUpdate::paused),
                      json::field("waiting", &AgentsUpdate::waiting)};
  }
  friend bool operator==(const AgentsUpdate&, const AgentsUpdate&) = default;
};

// Decodes the params of an "agents.update" request strictly, through their JSON text: nothing
// when the params cannot be written (text that is not UTF-8, a non-finite number) or do not
// read as AgentsUpdate (a missing or null "paused" or "waiting", an agent without a string
// "name", "ref" or "since", a value of the wrong type anywhere). One bad agent discards the
// whole update.
std::optional<AgentsUpdate> decodeAgentsUpdate(const boost::json::object& params);

}  // namespace kelvo
