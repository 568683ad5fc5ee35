#include "support/desktop_panel.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kelvo::testing {

DesktopPanel::DesktopPanel(int height) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  display_ = display;
  const int width = DisplayWidth(display, DefaultScreen(display));
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, 0, 0x808080);
  const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
  // left, right, top, bottom; then the partial strut's start and end of each edge.
  const long strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0};
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 4);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False),
                  XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(strut),
                  12);
  XMapWindow(display, window);
  XSync(display, False);
  window_ = window;
}

DesktopPanel::~DesktopPanel() {
  if (display_ == nullptr) return;
  auto* display = static_cast<Display*>(display_);
  if (window_ != 0) XDestroyWindow(display, window_);
  XCloseDisplay(display);
}

}  // namespace kelvo::testing
