#include "x_test_window_support.hpp"

#include <optional>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/foreign_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace kelvo::testing {

struct TestWindow::Impl {
  Impl() = default;
  explicit Impl(const ForeignWindow::Options& options) { made.emplace(options); }
  // The window of another process; none for a window this process makes itself.
  std::optional<ForeignWindow> made;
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
  if (impl_->made->window() == 0) return;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return;
  impl_->display = d;
  impl_->window = impl_->made->window();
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

TestWindow::TestWindow(Fullscreen, std::uint32_t rgb, const Identity& identity)
    : impl_(std::make_unique<Impl>()) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return;
  impl_->display = d;
  const int screen = DefaultScreen(d);
  const Window root = DefaultRootWindow(d);
  impl_->window = XCreateSimpleWindow(d, root, 0, 0, static_cast<unsigned>(DisplayWidth(d, screen)),
                                      static_cast<unsigned>(DisplayHeight(d, screen)), 0, 0, rgb);
  const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  const Atom fullscreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  XChangeProperty(d, impl_->window, state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&fullscreen), 1);
  setIdentity(identity);
  XMapWindow(d, impl_->window);
  // Activated as a pager would: window managers obey that whatever the window's user time.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = impl_->window;
  event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(d, False);
}

TestWindow::TestWindow(PopUp, std::uint32_t rgb, const Identity& identity)
    : impl_(std::make_unique<Impl>()) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return;
  impl_->display = d;
  const int screen = DefaultScreen(d);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = rgb;
  attributes.override_redirect = True;
  impl_->window =
      XCreateWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(DisplayWidth(d, screen)),
                    static_cast<unsigned>(DisplayHeight(d, screen)), 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
  setIdentity(identity);
  XMapRaised(d, impl_->window);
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
  return impl_->made ? impl_->made->pid() : ::getpid();
}

std::uint64_t TestWindow::id() const {
  return impl_->window;
}

void TestWindow::raise() {
  if (impl_->display == nullptr) return;
  XRaiseWindow(impl_->display, impl_->window);
  XSync(impl_->display, False);
}

void TestWindow::watchPresses() {
  if (impl_->display == nullptr) return;
  XSelectInput(impl_->display, impl_->window, ButtonPressMask);
  XSync(impl_->display, False);
}

bool TestWindow::pressed(std::chrono::milliseconds timeout) {
  Display* d = impl_->display;
  if (d == nullptr) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  XEvent event;
  for (;;) {
    XSync(d, False);
    if (XCheckWindowEvent(d, impl_->window, ButtonPressMask, &event)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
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
