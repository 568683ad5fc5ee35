#include "x_windows_support.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "platform/linux/x11/x_window_properties.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kelvo::testing {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Windows come and go while they are read (the active one may already be gone): such errors
// leave a property empty instead of ending the test program.
int ignoreError(Display*, XErrorEvent*) {
  return 0;
}

DisplayPtr openDisplay() {
  XSetErrorHandler(ignoreError);
  return DisplayPtr(XOpenDisplay(nullptr));
}

// The CARDINAL/WINDOW values of a 32-bit property.
std::vector<unsigned long> longs(Display* display, Window window, const char* name, Atom type) {
  return platform::xCardinals(display, window, XInternAtom(display, name, False), type, 1 << 16);
}

std::optional<pid_t> pidOf(Display* display, Window window) {
  const auto pid = longs(display, window, "_NET_WM_PID", XA_CARDINAL);
  if (pid.empty()) return std::nullopt;
  return static_cast<pid_t>(pid[0]);
}

}  // namespace

std::optional<pid_t> activeWindowPid() {
  DisplayPtr display = openDisplay();
  if (!display) return std::nullopt;
  const auto active =
      longs(display.get(), DefaultRootWindow(display.get()), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (active.empty() || active[0] == None) return std::nullopt;
  return pidOf(display.get(), active[0]);
}

namespace {

// The first answer of `read` for the window holding the X input focus or its ancestors.
template <class T>
std::optional<T> fromFocus(const std::function<std::optional<T>(Display*, Window)>& read) {
  DisplayPtr display = openDisplay();
  if (!display) return std::nullopt;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display.get(), &focus, &revert);
  for (Window window = focus;
       window != None && window != PointerRoot && window != DefaultRootWindow(display.get());) {
    if (auto found = read(display.get(), window)) return found;
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display.get(), window, &root, &parent, &children, &count)) break;
    if (children != nullptr) XFree(children);
    window = parent;
  }
  return std::nullopt;
}

std::optional<std::string> titleOf(Display* display, Window window) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::optional<std::string> title;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1 << 12,
                         False, XInternAtom(display, "UTF8_STRING", False), &actualType, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && format == 8) {
    title.emplace(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return title;
}

}  // namespace

std::optional<pid_t> inputFocusPid() {
  return fromFocus<pid_t>(pidOf);
}

std::optional<std::string> inputFocusTitle() {
  return fromFocus<std::string>(titleOf);
}

std::optional<unsigned long> inputFocusWindow() {
  return fromFocus<unsigned long>([](Display* display, Window window) {
    const auto managed = longs(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW);
    return std::find(managed.begin(), managed.end(), window) != managed.end()
               ? std::optional<unsigned long>(window)
               : std::nullopt;
  });
}

std::vector<pid_t> stackingPids() {
  DisplayPtr display = openDisplay();
  std::vector<pid_t> pids;
  if (!display) return pids;
  for (unsigned long window : longs(display.get(), DefaultRootWindow(display.get()),
                                    "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) {
    pids.push_back(pidOf(display.get(), window).value_or(0));
  }
  return pids;
}

std::vector<ManagedWindow> managedWindows() {
  DisplayPtr display = openDisplay();
  std::vector<ManagedWindow> windows;
  if (!display) return windows;
  Display* d = display.get();
  const Window root = DefaultRootWindow(d);
  for (unsigned long window : longs(d, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
    XWindowAttributes attributes{};
    Window child = None;
    ManagedWindow managed{window, pidOf(d, window).value_or(0), titleOf(d, window).value_or("")};
    if (!XGetWindowAttributes(d, window, &attributes) ||
        !XTranslateCoordinates(d, window, root, 0, 0, &managed.x, &managed.y, &child)) {
      continue;
    }
    managed.width = attributes.width;
    managed.height = attributes.height;
    const auto types = longs(d, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    managed.dialog = std::find(types.begin(), types.end(),
                               XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False)) != types.end();
    const auto extents = longs(d, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (extents.size() == 4) {
      managed.frameLeft = static_cast<int>(extents[0]);
      managed.frameRight = static_cast<int>(extents[1]);
      managed.frameTop = static_cast<int>(extents[2]);
      managed.frameBottom = static_cast<int>(extents[3]);
    }
    windows.push_back(std::move(managed));
  }
  return windows;
}

bool activateWindow(unsigned long id) {
  DisplayPtr display = openDisplay();
  if (!display) return false;
  Display* d = display.get();
  const Window root = DefaultRootWindow(d);
  const auto listed = longs(d, root, "_NET_CLIENT_LIST", XA_WINDOW);
  if (std::find(listed.begin(), listed.end(), id) == listed.end()) return false;
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = id;
  request.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  request.xclient.format = 32;
  request.xclient.data.l[0] = 2;  // from a pager: the owner asked for it
  request.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(d);
  return true;
}

std::vector<pid_t> showingProcessesOf(pid_t program) {
  std::vector<pid_t> processes{program};
  if (DisplayPtr display = openDisplay()) {
    Display* d = display.get();
    const std::string name = "WM_S" + std::to_string(DefaultScreen(d));
    const Window manager = XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False));
    if (manager != None) {
      if (const pid_t pid = platform::xWindowOwnerPid(d, manager); pid > 0) {
        processes.push_back(pid);
      }
    }
  }
  if (const char* server = std::getenv("KELVO_SESSION_X_PID")) {
    if (const int pid = std::atoi(server); pid > 0) processes.push_back(pid);
  }
  return processes;
}

bool compositingManagerRunning() {
  DisplayPtr display = openDisplay();
  if (!display) return false;
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display.get()));
  return XGetSelectionOwner(display.get(), XInternAtom(display.get(), name.c_str(), False)) != None;
}

bool closeWindow(unsigned long id) {
  DisplayPtr display = openDisplay();
  if (!display) return false;
  Display* d = display.get();
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = id;
  request.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
  request.xclient.format = 32;
  request.xclient.data.l[0] = CurrentTime;
  request.xclient.data.l[1] = 2;  // from a pager: the owner asked for it
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &request);
  XFlush(d);
  return true;
}

WindowFrame frameOf(const ManagedWindow& window) {
  return {window.x - window.frameLeft, window.y - window.frameTop,
          window.x + window.width + window.frameRight,
          window.y + window.height + window.frameBottom};
}

bool moveWindow(unsigned long id, int x, int y) {
  DisplayPtr display = openDisplay();
  if (!display) return false;
  XMoveWindow(display.get(), id, x, y);
  XSync(display.get(), False);
  return true;
}

bool activateWindowTitled(const std::string& title) {
  for (const auto& window : managedWindows()) {
    if (window.title == title) return activateWindow(window.id);
  }
  return false;
}

bool syncWithWindowManager(std::chrono::milliseconds timeout) {
  DisplayPtr display = openDisplay();
  if (!display) return false;
  Display* d = display.get();
  const Window root = DefaultRootWindow(d);
  const Window probe = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, probe, PropertyChangeMask);
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = probe;
  request.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
  request.xclient.format = 32;
  XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(d);
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() < deadline) {
    XEvent event{};
    if (XCheckTypedWindowEvent(d, probe, PropertyNotify, &event)) {
      answered = event.xproperty.atom == extents;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  XDestroyWindow(d, probe);
  return answered;
}

}  // namespace kelvo::testing
