#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include <boost/json/object.hpp>

#include "desktop/confirmation_policy.hpp"
#include "desktop/input_action.hpp"
#include "protocol/agent_scope.hpp"
#include "protocol/availability.hpp"
#include "protocol/computer_agents.hpp"

namespace kelvo {

// A granted connection as the request handlers need it.
struct ConnectionFacts {
  std::string id;
  std::string platformName;
  ConfirmationPolicy policy;
  friend bool operator==(const ConnectionFacts&, const ConnectionFacts&) = default;
};

// How a shell command an agent ran ended, for the activity log.
struct ShellRunRecord {
  std::string command;
  std::int32_t exitCode = 0;
  std::int64_t durationMs = 0;
  bool timedOut = false;
  std::optional<std::string> agentName;
};

// What the checks before a request read, all from one reading of the state.
struct Admission {
  bool scopeGranted = false;  // true when no scope was asked about
  bool paused = false;
  Availability availability = Availability::ready;
  // A link offer or a question is on show: agents' input waits for the owner's answer.
  bool ownerAsked = false;
};

// What the router needs of the application's shared state. The application implements it over
// its observable state; every call but admission() is made on the main thread, where that state
// lives, and the router hops there for each one.
class RouterState {
 public:
  virtual ~RouterState() = default;

  // Any thread: read from the copy the state keeps for other threads, which the main thread
  // updates with each change, so the checks of every request need no hop. With `scope`, whether
  // a granted connection with `connectionId` holds it (no id is never granted).
  virtual Admission admission(std::optional<AgentScope> scope,
                              const std::optional<std::string>& connectionId) = 0;

  // The stored availability, the one admission() reads.
  virtual Availability availability() = 0;

  // Removes the granted connection with this id; an id that is not granted changes nothing.
  virtual void revoke(const std::string& connectionId) = 0;

  // New platform names by connection id; the state trims and filters them.
  virtual void renameConnections(const std::map<std::string, std::string>& names) = 0;

  // Takes the live-agents picture the service sent in an "agents.update" request (decoded by
  // the router). An equal picture is not stored again.
  virtual void updateLiveAgents(ComputerAgents agents) = 0;
  // An agent of the connection looked at the screen now: folded into the activity log's newest
  // look or logged anew. No id, or one that is not granted, writes nothing.
  virtual void logLooked(const std::optional<std::string>& connectionId,
                         const std::optional<std::string>& agentName) = 0;
  // The granted connection with this id; none for no id or one that is not granted.
  virtual std::optional<ConnectionFacts> connection(const std::optional<std::string>& id) = 0;
  // Writes the terminal entry of a shell command the connection's agent ran.
  virtual void logShellRun(const ConnectionFacts& connection, const ShellRunRecord& run) = 0;
  // An agent is working now (the working indicator and the keep-awake rule follow it).
  virtual void markWorking() = 0;
  // One activity entry for a completed list of actions of the connection; `appName` is the front
  // application's name, if any.
  virtual void logActions(const ConnectionFacts& connection, std::span<const InputAction> actions,
                          const std::optional<std::string>& appName,
                          const std::optional<std::string>& agentName) = 0;
};

}  // namespace kelvo
