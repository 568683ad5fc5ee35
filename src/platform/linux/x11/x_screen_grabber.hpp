#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/screen_grabber.hpp"

namespace kelvo::platform {

// Pictures of the X display's screens, as XrandrScreens lists them (the primary output first,
// the whole X screen when RandR reports no output). The screens are queried once and again
// after each RandR or root-size event the connection reads; a change whose event has not
// arrived yet may be seen one grab late, and a grab that fails queries them again.
//
// The root window's pixels are read with MIT-SHM into one shared memory segment that is kept
// between grabs and remade only when the screen's size changes; when the server refuses shared
// memory (a remote display, a failed attach) the grabber falls back to XGetImage for good. The
// pointer is drawn in from XFixes' cursor image. On opening it has the server keep every top-level
// window's whole picture (Composite), so lifted windows are replaced by what lies under them;
// the server is grabbed while a picture with lifted windows is read.
//
// The display connection is opened on first use and belongs to this object; use it from one
// thread at a time (one serial executor). Needs no Qt.
class XScreenGrabber final : public ScreenGrabber {
 public:
  // `display` names the X display; nullopt means $DISPLAY.
  explicit XScreenGrabber(std::optional<std::string> display = std::nullopt);
  ~XScreenGrabber() override;
  XScreenGrabber(const XScreenGrabber&) = delete;
  XScreenGrabber& operator=(const XScreenGrabber&) = delete;

  std::optional<ScreenInfo> mainScreen() override;
  Expected<GrabbedScreen, GrabFailure> grab(const GrabRequest& request) override;
  void releaseKeptMemory() override;
  // From the root window's damage (DAMAGE extension), the cursor image and the pointer's place.
  bool mayHaveChanged() override;
  // From the structure events of the root's children, the root's property changes and the
  // changes of the identity properties of the listed windows (XOwnerWatch).
  bool windowsMayHaveChanged() override;

  // Whether the last grab went through shared memory; for tests and benchmarks.
  bool usedSharedMemory() const;
  // Never try shared memory again (tests of the fallback).
  void disableSharedMemory();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::platform
