#include "x_test_window_support.hpp"

#include <vector>

#include "support/foreign_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace kelvo::testing {

struct TestWindow::Impl {
  explicit Impl(const ForeignWindow::Options& options) : made(options) {}
  ForeignWindow made;
  Display* display = nullptr;
  Window window = None;
};

TestWindow::TestWindow(std::uint32_t rgb, int x, int y, int width, int height,
                       const std::optional<Identity>& identity,
                       const std::optional<ClickThrough>& clickThrough)
    : impl_(std::make_unique<Impl>(
          ForeignWindow::Options{.rgb = rgb,
                                 .x = x,
                                 .y = y,
                                 .width = width,
                                 .height = height,
                                 .overrideRedirect = clickThrough && !clickThrough->managed})) {
  if (impl_->made.window() == 0) return;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return;
  impl_->display = d;
  impl_->window = impl_->made.window();
  if (clickThrough) {
    std::vector<XRectangle> region;
    for (const Area& a : clickThrough->takesInput) {
      region.push_back({static_cast<short>(a.x), static_cast<short>(a.y),
                        static_cast<unsigned short>(a.width),
                        static_cast<unsigned short>(a.height)});
    }
    for (const int kind : {ShapeInput, ShapeBounding}) {
      if (kind == ShapeBounding && !clickThrough->shaped) continue;
      XShapeCombineRectangles(d, impl_->window, kind, 0, 0, region.data(),
                              static_cast<int>(region.size()), ShapeSet, Unsorted);
    }
  }
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.x = x;
  hints.y = y;
  hints.width = width;
  hints.height = height;
  XSetWMNormalHints(d, impl_->window, &hints);
  // It never takes the keyboard, so the window in front stays the one the test means.
  XWMHints input{};
  input.flags = InputHint;
  input.input = False;
  XSetWMHints(d, impl_->window, &input);
  if (identity) setIdentity(*identity);
  XMapWindow(d, impl_->window);
  XSync(d, False);
}

TestWindow::~TestWindow() {
  if (impl_->display == nullptr) return;
  XDestroyWindow(impl_->display, impl_->window);
  XCloseDisplay(impl_->display);
}

bool TestWindow::opened() const {
  return impl_->display != nullptr;
}

pid_t TestWindow::ownerPid() const {
  return impl_->made.pid();
}

std::uint64_t TestWindow::id() const {
  return impl_->window;
}

void TestWindow::raise() {
  if (impl_->display == nullptr) return;
  XRaiseWindow(impl_->display, impl_->window);
  XSync(impl_->display, False);
}

void TestWindow::setIdentity(const Identity& identity) {
  Display* d = impl_->display;
  if (d == nullptr) return;
  std::vector<char> name(identity.className.begin(), identity.className.end());
  name.push_back('\0');
  XClassHint hint{name.data(), name.data()};
  XSetClassHint(d, impl_->window, &hint);
  if (identity.claimedPid != 0) {
    const auto value = static_cast<unsigned long>(identity.claimedPid);
    XChangeProperty(d, impl_->window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
  }
  XSync(d, False);
}

}  // namespace kelvo::testing
