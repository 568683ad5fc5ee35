#pragma once

#include <string>
#include <vector>

namespace kelvo {

// The part of the shared state that other threads may read: a copy kept in a
// LockedBox, written only on the main thread.
struct StateMirror {
  bool paused = false;
  std::string availability = "ready";             // raw availability value
  std::vector<std::string> grantedConnectionIds;  // ascending

  friend bool operator==(const StateMirror&, const StateMirror&) = default;
};

}  // namespace kelvo
