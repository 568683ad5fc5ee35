#pragma once

#include <cstdint>
#include <vector>

#include <boost/signals2/signal.hpp>

namespace kelvo::platform {

// One screen: its frame in points (global coordinates, origin at the top-left
// corner of the main screen, y downward), its pixels per point and the
// identifier the system gives its display.
struct ScreenInfo {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double scaleFactor = 1;
  std::uint32_t displayId = 0;
  friend bool operator==(const ScreenInfo&, const ScreenInfo&) = default;
};

// The screens attached to the computer.
class Screens {
 public:
  virtual ~Screens() = default;

  // The screens now, the main screen first; empty when there is none. Call on
  // the main thread.
  virtual std::vector<ScreenInfo> list() = 0;

  // Emitted on the main thread after the screen parameters changed (a screen
  // came or went, moved, or changed its size or scale). One change may be
  // reported more than once; read list() again on each.
  boost::signals2::signal<void()>& changed() { return changed_; }

 protected:
  boost::signals2::signal<void()> changed_;
};

}  // namespace kelvo::platform
