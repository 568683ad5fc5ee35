#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace kelvo::platform {

// This program's own windows by id, each with its stacking layer, as the program registers them
// (Workspace::setOwnWindow, setOwnWindowLayer), and its pop-ups with whether the program shows
// them (Workspace::setOwnPopupShown). A registered window is the program's whatever owner its
// properties name, since any client can write those.
//
// Thread-safe, under a lock of its own that callers never need to hold across anything else: a
// workspace asks it while it holds the display.
class OwnWindowRegistry {
 public:
  // Registers the window, at `layer`.
  void setLayer(std::uint64_t windowId, int layer) {
    std::lock_guard lock(mutex_);
    layers_[windowId] = layer;
  }
  // Registers the window (at layer 0 when it is new) or forgets it, pop-up or not.
  void set(std::uint64_t windowId, bool own) {
    std::lock_guard lock(mutex_);
    if (own) {
      layers_.emplace(windowId, 0);
    } else {
      layers_.erase(windowId);
      popups_.erase(windowId);
    }
  }
  // Registers the window as a pop-up, shown or not.
  void setPopupShown(std::uint64_t windowId, bool shown) {
    std::lock_guard lock(mutex_);
    layers_.emplace(windowId, 0);
    popups_[windowId] = shown;
  }
  // The registered pop-ups, each with whether the program shows it.
  std::vector<std::pair<std::uint64_t, bool>> popups() const {
    std::lock_guard lock(mutex_);
    return {popups_.begin(), popups_.end()};
  }
  bool contains(std::uint64_t windowId) const {
    std::lock_guard lock(mutex_);
    return layers_.contains(windowId);
  }
  // The layer of a registered window; none for another window.
  std::optional<int> layerOf(std::uint64_t windowId) const {
    std::lock_guard lock(mutex_);
    const auto found = layers_.find(windowId);
    return found != layers_.end() ? std::optional(found->second) : std::nullopt;
  }
  std::map<std::uint64_t, int> layers() const {
    std::lock_guard lock(mutex_);
    return layers_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::uint64_t, int> layers_;
  std::map<std::uint64_t, bool> popups_;
};

}  // namespace kelvo::platform
