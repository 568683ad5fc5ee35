#pragma once

#include <set>
#include <string>

#include <boost/signals2/connection.hpp>

namespace kelvo {

class AgentState;
class InputDriver;

// Lets go of the buttons agents hold down whenever the owner's turn comes: when a link offer or a
// question shows, when the agents are paused, when the link to the service ends, and, for one
// connection's buttons, when that connection is removed or loses the input scope. A button held
// through such a moment would keep the pointer grabbed for the agent's window, so the owner's
// clicks (on the window that asks, on their own windows) would never arrive. The releases run on
// the driver's executor (InputDriver::releaseHeldSoon), so the main thread never waits for them;
// at quit the runtime lets go of what is still held (AgentRuntime::closeConnection).
//
// It watches the state's `changed`, which every one of these moments emits. Main thread only;
// `state` and `input` must outlive it.
class HeldInputRelease {
 public:
  HeldInputRelease(AgentState& state, InputDriver& input);
  HeldInputRelease(const HeldInputRelease&) = delete;
  HeldInputRelease& operator=(const HeldInputRelease&) = delete;

 private:
  // An offer or a question on show, the agents paused, or no link to the service.
  bool ownersTurn() const;
  // The granted connections that hold the input scope now.
  std::set<std::string> withInput() const;
  // Lets go when the owner's turn has come since the last change, and of the buttons of each
  // connection that has lost the input scope or gone.
  void stateChanged();

  AgentState& state_;
  InputDriver& input_;
  bool ownersTurn_ = false;
  std::set<std::string> withInput_;
  boost::signals2::scoped_connection changed_;
};

}  // namespace kelvo
