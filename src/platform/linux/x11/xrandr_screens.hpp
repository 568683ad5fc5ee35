#pragma once

#include <memory>
#include <vector>

#include "platform/screens.hpp"

namespace kelvo::platform {

// The screens of the X display, from the RandR extension.
//
// Each active RandR output is one screen: the primary output first, then the
// others in the server's order; an output that shows the same CRTC as one
// already listed (a mirror) is left out. The frame is the CRTC's rectangle in
// X root coordinates, which are this program's points, so the scale factor is
// always 1. The display identifier is the RandR output id (an XID, below
// 2^29). When RandR is missing or reports no active output, the whole X screen
// is the one screen, with identifier 0. Without a display there is no screen.
//
// The queries run on a connection of their own, each inside a short server
// grab so that outputs and CRTCs cannot change between its requests. A second
// connection listens for RandR's screen, CRTC and output notifications; its
// socket is watched by the Qt event loop of the main thread, which emits
// changed() once for each batch of notifications it reads.
//
// Construct, use and destroy on the main thread, after the QCoreApplication.
class XrandrScreens final : public Screens {
 public:
  // `display` names the X display; nullptr means $DISPLAY.
  explicit XrandrScreens(const char* display = nullptr);
  ~XrandrScreens() override;
  XrandrScreens(const XrandrScreens&) = delete;
  XrandrScreens& operator=(const XrandrScreens&) = delete;

  std::vector<ScreenInfo> list() override;

 private:
  struct Impl;  // keeps Xlib and Qt out of this header
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::platform
