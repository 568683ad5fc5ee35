#include "platform/linux/x11/x_visibility_follower.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <set>
#include <tuple>
#include <vector>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/linux/x11/x_error_trap.hpp"
#include "platform/linux/x11/x_event_loop.hpp"
#include "platform/linux/x11/x_root_stack.hpp"
#include "platform/linux/x11/x_window_properties.hpp"

#include <X11/Xatom.h>

namespace kelvo::platform {
namespace {

// Window managers put each client in a frame of their own, a few levels at most.
constexpr int kMaxDepth = 8;

}  // namespace

Duration serverStampOnClock(std::uint32_t serverTime, Duration reading, std::uint32_t stamp) {
  // The difference modulo 2^32, read as signed: a stamp a little after the server time read is
  // later, not 49 days earlier.
  const auto ahead = static_cast<std::int32_t>(stamp - serverTime);
  return saturatingAdd(reading, std::chrono::milliseconds(ahead));
}

class XVisibilityFollower::Thread {
 public:
  Thread(XVisibilityFollower& owner, std::function<bool(std::uint64_t)> passesOver)
      : owner_(owner),
        passesOver_([passesOver = std::move(passesOver)](Window w) { return passesOver(w); }),
        wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Thread() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
  }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool canWake() const { return wakeFd_ >= 0; }
  // Any thread: the follower takes the callers' requests at once, whatever it was doing.
  void wake() {
    asked_ = true;
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
  }
  void stop() {
    stopping_ = true;
    wake();
  }
  void judgeAgain() {
    judgeAgain_ = true;
    wake();
  }

  // The follower's thread, until stop(); the display is opened and closed here.
  void run() {
    pthread_setname_np(pthread_self(), "kelvo-visible");
    display_ = XOpenDisplay(nullptr);
    if (display_ != nullptr) {
      {
        // Errors are those of windows that went meanwhile; the calls' results tell them.
        XErrorTrap trap(display_);
        setUp();
        follow();
      }
      XCloseDisplay(display_);
    }
    std::lock_guard lock(owner_.mutex_);
    owner_.ended_ = true;
    owner_.caughtUp_.notify_all();
  }

 private:
  // A window between a followed window and its frame, the followed one first, as its own
  // structure events tell it.
  struct Link {
    Window id = None;
    int x = 0, y = 0;  // its outer corner, inside its parent
    int width = 0, height = 0;
    int border = 0;
    bool mapped = false;
  };
  // How a followed window shows: its own area in root coordinates, and each window over it with
  // the part of it that one covers, in the window's coordinates.
  struct Seen {
    bool shown = false;
    XArea area;
    std::vector<std::pair<Window, base::Rect>> over;
    friend bool operator==(const Seen&, const Seen&) = default;
  };
  struct Tracked {
    std::uint64_t generation = 0;
    // Empty while the window is a child of the root itself (before the window manager framed
    // it, or never framed).
    std::vector<Link> links;
    Window frame = None;  // the root's child holding it; None: gone
    bool minimised = false;
    // As last told to callers.
    std::optional<Seen> told;
  };
  // One catching up under way: the calls asked so far, and each followed window's clock as read
  // just before the request went (never after the server's time it brings).
  struct CatchUp {
    std::uint64_t asked = 0;
    std::vector<std::tuple<Window, std::uint64_t, Duration>> readings;
  };

  void setUp() {
    root_ = DefaultRootWindow(display_);
    // Asked before the tree is read: nothing done after the read goes untold.
    XSelectInput(display_, root_, SubstructureNotifyMask);
    clockAtom_ = XInternAtom(display_, "_KELVO_SERVER_TIME", False);
    netWmState_ = XInternAtom(display_, "_NET_WM_STATE", False);
    stateHidden_ = XInternAtom(display_, "_NET_WM_STATE_HIDDEN", False);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    clockWindow_ = XCreateWindow(display_, root_, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                 CWEventMask, &attributes);
    stack_.emplace(display_, root_);
    stack_->load();
  }

  void follow() {
    xFollowEvents(
        display_, wakeFd_, stopping_, [this](XEvent& event) { handle(event); },
        [this] {
          if (asked_.exchange(false)) takeRequests();
        });
  }

  void takeRequests() {
    if (judgeAgain_.exchange(false)) {
      for (auto& [window, tracked] : tracked_) judge(window, tracked);
    }
    std::vector<std::pair<Window, std::uint64_t>> asked;
    std::uint64_t catchUps = 0;
    {
      std::lock_guard lock(owner_.mutex_);
      for (const auto& [id, followed] : owner_.followed_) {
        asked.emplace_back(static_cast<Window>(id), followed.generation);
      }
      catchUps = owner_.catchUpsAsked_;
    }
    std::erase_if(tracked_, [&](const auto& entry) {
      return std::find(asked.begin(), asked.end(),
                       std::pair(entry.first, entry.second.generation)) == asked.end();
    });
    bool fresh = false;
    for (const auto& [window, generation] : asked) {
      if (tracked_.contains(window)) continue;
      Tracked& tracked = tracked_[window];
      tracked.generation = generation;
      rebuild(window, tracked);
      readMinimised(window, tracked);
      judge(window, tracked);
      fresh = true;
    }
    prune();
    // A window followed afresh gets the server's time too.
    if (catchUps > catchUpsSent_ || fresh) catchUp(catchUps);
  }

  void catchUp(std::uint64_t asked) {
    CatchUp pending{asked, {}};
    {
      std::lock_guard lock(owner_.mutex_);
      for (const auto& [id, followed] : owner_.followed_) {
        pending.readings.emplace_back(static_cast<Window>(id), followed.generation,
                                      followed.monotonic->now());
      }
    }
    // Its notification comes after every event the server sent before it, and carries the
    // server's time.
    XChangeProperty(display_, clockWindow_, clockAtom_, XA_CARDINAL, 32, PropModeAppend, nullptr,
                    0);
    XFlush(display_);
    pending_.push_back(std::move(pending));
    catchUpsSent_ = asked;
  }

  void caughtUp(Time time) {
    if (pending_.empty()) return;
    const CatchUp done = std::move(pending_.front());
    pending_.pop_front();
    // Judged again on what the server has said: this program's windows that pass over others
    // may have been registered since the last event.
    for (auto& [window, tracked] : tracked_) judge(window, tracked);
    std::lock_guard lock(owner_.mutex_);
    for (const auto& [window, generation, reading] : done.readings) {
      const auto found = owner_.followed_.find(window);
      if (found == owner_.followed_.end() || found->second.generation != generation) continue;
      found->second.serverClock = std::pair(static_cast<std::uint32_t>(time), reading);
    }
    owner_.catchUpsDone_ = std::max(owner_.catchUpsDone_, done.asked);
    owner_.caughtUp_.notify_all();
  }

  void handle(const XEvent& event) {
    if (event.type == PropertyNotify) {
      const XPropertyEvent& change = event.xproperty;
      if (change.window == clockWindow_ && change.atom == clockAtom_) {
        caughtUp(change.time);
      } else if (const auto found = tracked_.find(change.window);
                 found != tracked_.end() && change.atom == netWmState_) {
        readMinimised(found->first, found->second);
        judge(found->first, found->second);
      }
      return;
    }
    // A window manager's synthetic ConfigureNotify tells the client where it is, not what the
    // server did.
    if (event.xany.send_event) return;
    if (event.xany.window == root_) {
      if (event.type == UnmapNotify) passers_.erase(event.xunmap.window);
      if (event.type == DestroyNotify) passers_.erase(event.xdestroywindow.window);
      stack_->apply(event);
      if (event.type == ReparentNotify || event.type == CreateNotify) {
        // A followed window framed, its frame reparented, or a window followed before the server
        // had it: its way to the root is read again.
        const Window window =
            event.type == ReparentNotify ? event.xreparent.window : event.xcreatewindow.window;
        for (auto& [followed, tracked] : tracked_) {
          if (window == tracked.frame || window == followed) rebuild(followed, tracked);
        }
        prune();
      }
      for (auto& [window, tracked] : tracked_) judge(window, tracked);
      return;
    }
    // A followed window's, or one holding it below its frame (a frame's own are the root's).
    for (auto& [window, tracked] : tracked_) {
      const auto link = std::find_if(tracked.links.begin(), tracked.links.end(),
                                     [&](const Link& l) { return l.id == event.xany.window; });
      if (link == tracked.links.end()) continue;
      if (!changeLink(event, *link)) {
        rebuild(window, tracked);
        prune();
      }
      judge(window, tracked);
    }
  }

  // Applies a structure event of `link`'s own; false when its way to the root changed.
  static bool changeLink(const XEvent& event, Link& link) {
    switch (event.type) {
      case ConfigureNotify: {
        const XConfigureEvent& e = event.xconfigure;
        link.x = e.x;
        link.y = e.y;
        link.width = e.width;
        link.height = e.height;
        link.border = e.border_width;
        return true;
      }
      case GravityNotify:
        link.x = event.xgravity.x;
        link.y = event.xgravity.y;
        return true;
      case MapNotify:
      case UnmapNotify:
        link.mapped = event.type == MapNotify;
        return true;
      case ReparentNotify:
      case DestroyNotify:
        return false;
      default:
        return true;
    }
  }

  // Reads `window`'s way to the root afresh, asking for each window's structure events before
  // reading it.
  void rebuild(Window window, Tracked& tracked) {
    tracked.links.clear();
    tracked.frame = None;
    Window at = window;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
      select(at, at == window ? StructureNotifyMask | PropertyChangeMask : StructureNotifyMask);
      Window rootReturn = None;
      Window parent = None;
      Window* children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display_, at, &rootReturn, &parent, &children, &count)) {
        // Gone, or not made yet: asked for again once it is.
        selected_.erase(at);
        return;
      }
      if (children != nullptr) XFree(children);
      if (parent == root_) {
        tracked.frame = at;
        return;
      }
      XWindowAttributes attributes{};
      if (parent == None || !XGetWindowAttributes(display_, at, &attributes)) return;
      tracked.links.push_back({at, attributes.x, attributes.y, attributes.width, attributes.height,
                               attributes.border_width, attributes.map_state != IsUnmapped});
      at = parent;
    }
    tracked.links.clear();  // deeper than any window manager frames: not known
  }

  void readMinimised(Window window, Tracked& tracked) {
    const auto states = xCardinals(display_, window, netWmState_, XA_ATOM, 64);
    tracked.minimised = std::find(states.begin(), states.end(), stateHidden_) != states.end();
  }

  void select(Window window, long mask) {
    long& asked = selected_[window];
    if ((asked & mask) == mask) return;
    asked |= mask;
    XSelectInput(display_, window, asked);
  }

  // Windows no followed window needs any more are no longer listened to.
  void prune() {
    std::set<Window> needed;
    for (const auto& [window, tracked] : tracked_) {
      needed.insert(window);
      needed.insert(tracked.frame);
      for (const auto& link : tracked.links) needed.insert(link.id);
    }
    std::erase_if(selected_, [&](const auto& entry) {
      if (needed.contains(entry.first)) return false;
      XSelectInput(display_, entry.first, NoEventMask);
      return true;
    });
  }

  // Whether `window` covers nothing: held once, until it is unmapped (this program forgets its
  // overlay as it destroys it, before the server has unmapped it).
  bool passes(Window window) {
    if (passers_.contains(window)) return true;
    if (!passesOver_(window)) return false;
    passers_.insert(window);
    return true;
  }

  Seen look(const Tracked& tracked) {
    const XRootStack::Child* frame = tracked.frame != None ? stack_->find(tracked.frame) : nullptr;
    if (frame == nullptr || !frame->mapped || tracked.minimised) return {};
    XArea area{frame->area.x + frame->border, frame->area.y + frame->border,
               frame->area.width - 2 * frame->border, frame->area.height - 2 * frame->border};
    if (!tracked.links.empty()) {
      for (const auto& link : tracked.links) {
        if (!link.mapped) return {};
        area.x += link.x + link.border;
        area.y += link.y + link.border;
      }
      area.width = tracked.links.front().width;
      area.height = tracked.links.front().height;
    }
    Seen seen{true, area, {}};
    for (const auto& [id, over] :
         stack_->over(tracked.frame, area, [this](Window w) { return passes(w); })) {
      const int left = std::max(area.x, over.x);
      const int top = std::max(area.y, over.y);
      const int right = std::min(area.x + area.width, over.x + over.width);
      const int bottom = std::min(area.y + area.height, over.y + over.height);
      seen.over.emplace_back(
          id, base::Rect{static_cast<double>(left - area.x), static_cast<double>(top - area.y),
                         static_cast<double>(right - left), static_cast<double>(bottom - top)});
    }
    return seen;
  }

  // Judges `window` now and tells callers what changed: its time starts again when it came up,
  // moved or changed size; a window over it that went is kept with the time it went.
  void judge(Window window, Tracked& tracked) {
    Seen seen = look(tracked);
    if (seen == tracked.told) return;
    const bool moved =
        seen.shown && (!tracked.told || !tracked.told->shown || seen.area != tracked.told->area);
    // Over it before, and passing over now: this program's overlay, registered late.
    std::vector<base::Rect> passed;
    if (tracked.told) {
      for (const auto& [id, part] : tracked.told->over) {
        const bool still = std::any_of(seen.over.begin(), seen.over.end(),
                                       [&](const auto& over) { return over.first == id; });
        if (!still && passers_.contains(id)) passed.push_back(part);
      }
    }
    tracked.told = seen;
    std::lock_guard lock(owner_.mutex_);
    const auto found = owner_.followed_.find(window);
    if (found == owner_.followed_.end() || found->second.generation != tracked.generation) return;
    Followed& followed = found->second;
    followed.told = true;
    if (!seen.shown) {
      followed.record.hide();
      return;
    }
    for (const auto& part : passed) followed.record.pass(part);
    std::vector<base::Rect> over;
    for (const auto& [id, part] : seen.over) over.push_back(part);
    followed.record.show(over, followed.monotonic->now(), moved);
  }

  XVisibilityFollower& owner_;
  const std::function<bool(Window)> passesOver_;
  const int wakeFd_;
  std::atomic<bool> asked_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> judgeAgain_{false};

  // The follower's thread only.
  Display* display_ = nullptr;
  Window root_ = None;
  Window clockWindow_ = None;
  Atom clockAtom_ = None;
  Atom netWmState_ = None;
  Atom stateHidden_ = None;
  std::optional<XRootStack> stack_;
  std::map<Window, Tracked> tracked_;
  std::map<Window, long> selected_;  // the event masks asked for, by window
  std::set<Window> passers_;         // windows that have passed over, while mapped
  std::deque<CatchUp> pending_;
  std::uint64_t catchUpsSent_ = 0;
};

XVisibilityFollower::XVisibilityFollower(std::function<bool(std::uint64_t)> passesOver)
    : thread_(std::make_unique<Thread>(*this, std::move(passesOver))) {
  if (!thread_->canWake()) {
    ended_ = true;  // nothing could wake the thread to take requests
    return;
  }
  running_ = std::thread([this] { thread_->run(); });
}

XVisibilityFollower::~XVisibilityFollower() {
  if (running_.joinable()) {
    thread_->stop();
    running_.join();
  }
}

void XVisibilityFollower::wake() {
  if (running_.joinable()) thread_->wake();
}

void XVisibilityFollower::follow(std::uint64_t windowId, const Clock& monotonic) {
  {
    std::lock_guard lock(mutex_);
    Followed followed;
    followed.monotonic = &monotonic;
    followed.generation = ++generations_;
    followed_.insert_or_assign(windowId, followed);
  }
  wake();
}

void XVisibilityFollower::forget(std::uint64_t windowId) {
  {
    std::lock_guard lock(mutex_);
    if (followed_.erase(windowId) == 0) return;
  }
  wake();
}

WindowVisibility XVisibilityFollower::visibility(std::uint64_t windowId, bool catchUp,
                                                 const std::optional<base::Rect>& region) {
  std::unique_lock lock(mutex_);
  if (!followed_.contains(windowId)) return {};
  if (catchUp) {
    const std::uint64_t asked = ++catchUpsAsked_;
    lock.unlock();
    wake();
    lock.lock();
    // What it was told is not known to hold now: the thread is behind another client's flood of
    // changes, one of which may be a window over this one.
    if (!caughtUp_.wait_for(lock, kCatchUpBound,
                            [&] { return catchUpsDone_ >= asked || ended_; }) ||
        ended_) {
      return {};
    }
  }
  const auto found = followed_.find(windowId);
  if (found == followed_.end() || !found->second.told) return {};
  return found->second.record.of(region);
}

void XVisibilityFollower::judgeAgain() {
  if (running_.joinable()) thread_->judgeAgain();
}

std::optional<Duration> XVisibilityFollower::serverStampOn(std::uint64_t windowId,
                                                           std::uint32_t stamp) const {
  std::lock_guard lock(mutex_);
  const auto found = followed_.find(windowId);
  if (found == followed_.end() || !found->second.serverClock) return std::nullopt;
  const auto& [serverTime, reading] = *found->second.serverClock;
  return serverStampOnClock(serverTime, reading, stamp);
}

}  // namespace kelvo::platform
