#include "platform/linux/x11/x_owner_presses.hpp"

#include <atomic>
#include <deque>
#include <utility>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/linux/x11/x_error_trap.hpp"
#include "platform/linux/x11/x_event_loop.hpp"
#include "platform/linux/x11/x_window_properties.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace kelvo::platform {
namespace {

// Window managers put each client in a frame of their own, a few levels deep and a few dozen
// windows wide at most; the search for the client stops there.
constexpr int kMaxDepth = 8;
constexpr int kMaxLooked = 256;

std::optional<InputEvents::Button> buttonOf(int number) {
  switch (number) {
    case 1:
      return InputEvents::Button::left;
    case 2:
      return InputEvents::Button::middle;
    case 3:
      return InputEvents::Button::right;
    default:
      return std::nullopt;  // a wheel's turn or an extra button: nothing is dragged with it
  }
}

}  // namespace

class XOwnerPresses::Thread {
 public:
  Thread(XOwnerPresses& owner, PostedForAgent postedForAgent)
      : owner_(owner),
        postedForAgent_(std::move(postedForAgent)),
        wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Thread() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
  }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  void stop() {
    stopping_ = true;
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
  }

  // Until stop(); the display is opened and closed here.
  void run() {
    pthread_setname_np(pthread_self(), "kelvo-presses");
    display_ = wakeFd_ >= 0 ? XOpenDisplay(nullptr) : nullptr;
    bool following = false;
    if (display_ != nullptr) {
      // Errors are those of windows that went meanwhile; the calls' results tell them.
      XErrorTrap trap(display_);
      following = setUp();
      tell(following);
      if (following) follow();
    } else {
      tell(false);
    }
    if (display_ != nullptr) XCloseDisplay(display_);
  }

 private:
  void tell(bool following) {
    std::lock_guard lock(owner_.mutex_);
    owner_.following_ = following;
    owner_.started_.notify_all();
  }

  bool setUp() {
    int event = 0, error = 0;
    if (!XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error)) return false;
    // Raw events reach the root whatever grab is in force from 2.1 on.
    int major = 2, minor = 1;
    if (XIQueryVersion(display_, &major, &minor) != Success || (major == 2 && minor < 1)) {
      return false;
    }
    root_ = DefaultRootWindow(display_);
    wmState_ = XInternAtom(display_, "WM_STATE", False);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    // The master pointer's: one event for each press, whichever device made it.
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display_, root_, &mask, 1);
    XSync(display_, False);
    return true;
  }

  void follow() {
    xFollowEvents(display_, wakeFd_, stopping_, [this](XEvent& event) { handle(event); });
  }

  void handle(XEvent& event) {
    XGenericEventCookie& cookie = event.xcookie;
    if (cookie.type != GenericEvent || cookie.extension != opcode_ ||
        !XGetEventData(display_, &cookie)) {
      return;
    }
    const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
    const int number = raw->detail;
    const auto time = static_cast<std::uint32_t>(raw->time);
    const int type = cookie.evtype;
    XFreeEventData(display_, &cookie);
    const auto button = buttonOf(number);
    if (!button) return;
    Press& press = owner_.presses_[static_cast<std::size_t>(number - 1)];
    if (type == XI_RawButtonRelease) {
      std::lock_guard lock(owner_.mutex_);
      if (press.held) {
        press.held = false;
        press.released = std::chrono::steady_clock::now();
      }
      return;
    }
    if (type != XI_RawButtonPress) return;
    {
      std::lock_guard lock(owner_.mutex_);
      press = Press{};
      press.held = true;
    }
    // Read at once: the pointer is where the press was made, give or take the hand's motion.
    const Window window = clientUnderPointer();
    const bool agents = postedForAgent_(time, *button);
    std::lock_guard lock(owner_.mutex_);
    press.judged = true;
    press.owners = !agents;
    press.window = static_cast<std::uint64_t>(window);
    ++owner_.judged_;
  }

  // The client window in the root's child under the pointer; None over the bare root.
  Window clientUnderPointer() {
    Window root = None, child = None;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display_, root_, &root, &child, &rootX, &rootY, &x, &y, &mask) ||
        child == None) {
      return None;
    }
    // Breadth first, as a window manager nests it: its frame's decorations, then the client.
    std::deque<std::pair<Window, int>> queue{{child, 0}};
    int looked = 0;
    while (!queue.empty() && looked < kMaxLooked) {
      const auto [window, depth] = queue.front();
      queue.pop_front();
      ++looked;
      if (xHasProperty(display_, window, wmState_)) return window;
      if (depth >= kMaxDepth) continue;
      Window parent = None, top = None;
      Window* children = nullptr;
      unsigned int count = 0;
      if (XQueryTree(display_, window, &top, &parent, &children, &count) == 0) continue;
      for (unsigned int i = 0; i < count; ++i) queue.emplace_back(children[i], depth + 1);
      if (children != nullptr) XFree(children);
    }
    return child;  // no window manager marks it: the window itself
  }

  XOwnerPresses& owner_;
  PostedForAgent postedForAgent_;
  int wakeFd_ = -1;
  std::atomic<bool> stopping_{false};
  Display* display_ = nullptr;
  Window root_ = None;
  Atom wmState_ = None;
  int opcode_ = 0;
};

XOwnerPresses::XOwnerPresses(PostedForAgent postedForAgent)
    : thread_(std::make_unique<Thread>(*this, std::move(postedForAgent))) {
  running_ = std::thread([this] { thread_->run(); });
}

XOwnerPresses::~XOwnerPresses() {
  thread_->stop();
  if (running_.joinable()) running_.join();
}

OwnerPress XOwnerPresses::on(std::uint64_t windowId) const {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  bool judging = false;
  for (const Press& press : presses_) {
    if (press.held && !press.judged) judging = true;
    const bool holding = press.held || (press.released && now - *press.released < kDropSettle);
    if (holding && press.judged && press.owners && windowId != 0 && press.window == windowId) {
      return OwnerPress::held;
    }
  }
  return judging ? OwnerPress::judging : OwnerPress::none;
}

std::uint64_t XOwnerPresses::judged() const {
  std::lock_guard lock(mutex_);
  return judged_;
}

bool XOwnerPresses::waitUntilFollowing(std::chrono::milliseconds bound) const {
  std::unique_lock lock(mutex_);
  started_.wait_for(lock, bound, [this] { return following_.has_value(); });
  return following_.value_or(false);
}

}  // namespace kelvo::platform
