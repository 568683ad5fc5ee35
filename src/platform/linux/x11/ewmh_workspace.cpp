#include "platform/linux/x11/ewmh_workspace.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>
#include <thread>

#include <unistd.h>

#include "base/text.hpp"
#include "platform/agent_input_record.hpp"
#include "platform/clock.hpp"
#include "platform/linux/x11/x_error_trap.hpp"
#include "platform/linux/x11/x_window_properties.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace kelvo::platform {
namespace {

// Windows listed beyond this are ignored; a window manager never manages so many.
constexpr unsigned long kMaxClients = 65536;
// Property texts are cut here (titles, class names).
constexpr long kMaxPropertyLongs = 4096;

// A text property (8-bit items of `type`, or of any type with AnyPropertyType) as UTF-8;
// nothing when absent. STRING is Latin-1; anything else is taken as UTF-8, its ill-formed
// bytes replaced, so no client's bytes reach a reply unchecked.
std::optional<std::string> text(Display* display, Window window, Atom property, Atom type) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, kMaxPropertyLongs, False, type, &actualType,
                         &format, &count, &after, &data) != Success) {
    return std::nullopt;
  }
  std::optional<std::string> result;
  if (data != nullptr && actualType != None && (type == AnyPropertyType || actualType == type) &&
      format == 8) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), count);
    result = actualType == XA_STRING ? base::latin1ToUtf8(bytes) : base::validUtf8(bytes);
  }
  if (data != nullptr) XFree(data);
  return result;
}

}  // namespace

struct EwmhWorkspace::Atoms {
  explicit Atoms(Display* d)
      : clientListStacking(XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False)),
        clientList(XInternAtom(d, "_NET_CLIENT_LIST", False)),
        activeWindow(XInternAtom(d, "_NET_ACTIVE_WINDOW", False)),
        state(XInternAtom(d, "_NET_WM_STATE", False)),
        stateHidden(XInternAtom(d, "_NET_WM_STATE_HIDDEN", False)),
        windowType(XInternAtom(d, "_NET_WM_WINDOW_TYPE", False)),
        typeDesktop(XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False)),
        typeDock(XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False)),
        frameExtents(XInternAtom(d, "_NET_FRAME_EXTENTS", False)),
        name(XInternAtom(d, "_NET_WM_NAME", False)),
        utf8(XInternAtom(d, "UTF8_STRING", False)),
        gtkApplicationId(XInternAtom(d, "_GTK_APPLICATION_ID", False)) {}
  Atom clientListStacking, clientList, activeWindow, state, stateHidden, windowType, typeDesktop,
      typeDock, frameExtents, name, utf8, gtkApplicationId;
};

struct EwmhWorkspace::Client {
  WindowEntry entry;
  WindowIdentity identity;
  // An override-redirect window (menu, drop-down, tooltip): painted and hit like any other
  // window, but it describes its application only when no managed window does.
  bool popup = false;
};

EwmhWorkspace::EwmhWorkspace() : ownPid_(static_cast<std::int32_t>(::getpid())) {}

EwmhWorkspace::~EwmhWorkspace() {
  // Its thread asks which windows are this program's overlays.
  follower_.reset();
  reader_.stop();
  if (display_ != nullptr) XCloseDisplay(display_);
}

bool EwmhWorkspace::connected() {
  if (!triedToConnect_) {
    // One attempt: a display that is not there now does not appear later in this process.
    triedToConnect_ = true;
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return false;
    atoms_ = std::make_unique<Atoms>(display_);
    // Before anything is read: its children come and go, its lists and active window change.
    watch(DefaultRootWindow(display_), SubstructureNotifyMask | PropertyChangeMask);
    // Without the thread events wait in the server until the next call, which still reads them.
    reader_.start(ConnectionNumber(display_), [this] {
      std::lock_guard lock(mutex_);
      takeEvents();
    });
  }
  return display_ != nullptr;
}

void EwmhWorkspace::watch(Window window, long mask) {
  long& asked = watched_[window];
  if ((asked & mask) == mask) return;
  asked |= mask;
  XSelectInput(display_, window, asked);
}

void EwmhWorkspace::takeEvents() {
  const Window root = DefaultRootWindow(display_);
  // The properties describe() reads; others (user time, icons, ...) change nothing listed.
  const Atom read[] = {atoms_->name,       XA_WM_NAME,           atoms_->state,
                       atoms_->windowType, atoms_->frameExtents, atoms_->gtkApplicationId,
                       XA_WM_CLASS};
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    switch (event.type) {
      case PropertyNotify: {
        const XPropertyEvent& change = event.xproperty;
        if (change.window == root) {
          if (change.atom == atoms_->clientListStacking || change.atom == atoms_->clientList) {
            // Rewritten on every raise, mostly unchanged: compared before anything is re-read.
            managedChanged_ = true;
          } else if (change.atom == atoms_->activeWindow) {
            activeStale_ = true;
          }
        } else if (std::find(std::begin(read), std::end(read), change.atom) != std::end(read)) {
          changed_.insert(change.window);
        }
        break;
      }
      // A window came, went, moved, changed size or place in the stack, or was (un)mapped: the
      // root's children, the frames and the windows they hold are read again.
      case CreateNotify:
      case DestroyNotify:
      case UnmapNotify:
      case MapNotify:
      case ReparentNotify:
      case ConfigureNotify:
      case GravityNotify:
      case CirculateNotify:
        listStale_ = true;
        break;
      default:
        break;
    }
  }
}

std::optional<EwmhWorkspace::Client> EwmhWorkspace::describe(Window window, bool popup) {
  Display* d = display_;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(d, window, &attributes)) return std::nullopt;  // gone meanwhile
  // Of the windows the manager does not list, only those painted on screen count.
  if (popup &&
      (!attributes.override_redirect || attributes.map_state != IsViewable ||
       attributes.c_class != InputOutput || attributes.width <= 1 || attributes.height <= 1)) {
    return std::nullopt;
  }
  // A managed window is watched on the way to its frame; a pop-up's structure is the root's.
  if (popup) watch(window, PropertyChangeMask);

  for (const auto type : xCardinals(d, window, atoms_->windowType, XA_ATOM, 32)) {
    if (type == atoms_->typeDesktop || type == atoms_->typeDock) return std::nullopt;
  }

  Client client;
  client.popup = popup;
  auto& entry = client.entry;
  entry.id = window;
  // The server's account, never a property: a pop-up's WM_TRANSIENT_FOR names no owner either,
  // as any client can set it.
  entry.pid = xWindowOwnerPid(d, window);

  if (auto title = text(d, window, atoms_->name, atoms_->utf8)) {
    entry.title = std::move(*title);
  } else if (auto plain = text(d, window, XA_WM_NAME, AnyPropertyType)) {
    entry.title = std::move(*plain);
  }

  int x = 0;
  int y = 0;
  Window child = None;
  XTranslateCoordinates(d, window, attributes.root, 0, 0, &x, &y, &child);
  double left = 0, right = 0, top = 0, bottom = 0;
  const auto extents = xCardinals(d, window, atoms_->frameExtents, XA_CARDINAL, 4);
  if (extents.size() == 4) {
    // The decorations belong to the window: a click on its title bar reaches it.
    auto clamp = [](unsigned long v) {
      return static_cast<double>(std::min<unsigned long>(v, 4096));
    };
    left = clamp(extents[0]);
    right = clamp(extents[1]);
    top = clamp(extents[2]);
    bottom = clamp(extents[3]);
  }
  entry.frame = base::Rect{.x = x - left,
                           .y = y - top,
                           .width = attributes.width + left + right,
                           .height = attributes.height + top + bottom};

  bool hidden = false;
  for (const auto state : xCardinals(d, window, atoms_->state, XA_ATOM, 64)) {
    hidden = hidden || state == atoms_->stateHidden;
  }
  entry.onScreen = attributes.map_state == IsViewable && !hidden;

  client.identity.gtkApplicationId = text(d, window, atoms_->gtkApplicationId, atoms_->utf8);
  XClassHint hint{};
  if (XGetClassHint(d, window, &hint)) {
    // WM_CLASS is a STRING property: Latin-1.
    if (hint.res_name != nullptr) client.identity.classInstance = base::latin1ToUtf8(hint.res_name);
    if (hint.res_class != nullptr) client.identity.className = base::latin1ToUtf8(hint.res_class);
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
  }
  return client;
}

void EwmhWorkspace::freshen(Client& client) {
  if (const auto layer = ownWindows_.layerOf(client.entry.id)) {
    // Known by its id, whatever the server says of the connection that made it.
    client.entry.pid = ownPid_;
    client.entry.layer = *layer;
  } else if (client.entry.pid == ownPid_) {
    client.entry.layer = 0;
  }
}

std::optional<std::vector<Window>> EwmhWorkspace::managedWindows() {
  const Window root = DefaultRootWindow(display_);
  // Bottom to top; the plain list is in mapping order, a fallback for managers without it.
  auto listed = xCardinals(display_, root, atoms_->clientListStacking, XA_WINDOW, kMaxClients);
  if (listed.empty() && !xHasProperty(display_, root, atoms_->clientListStacking)) {
    listed = xCardinals(display_, root, atoms_->clientList, XA_WINDOW, kMaxClients);
    if (listed.empty() && !xHasProperty(display_, root, atoms_->clientList)) return std::nullopt;
  }
  return std::vector<Window>(listed.rbegin(), listed.rend());
}

Window EwmhWorkspace::topLevelOf(Window window) {
  const Window root = DefaultRootWindow(display_);
  // The client: its properties and its own structure; the windows holding it: where they are and
  // whether they are mapped. Each is watched before it is read.
  long mask = PropertyChangeMask | StructureNotifyMask;
  // Window managers put each client in a frame of their own, a few levels at most.
  for (int depth = 0; depth < 8; ++depth) {
    watch(window, mask);
    mask = StructureNotifyMask;
    Window rootReturn = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, window, &rootReturn, &parent, &children, &count)) return None;
    if (children != nullptr) XFree(children);
    if (parent == root) return window;
    if (parent == None) return None;
    window = parent;
  }
  return None;
}

std::optional<std::vector<EwmhWorkspace::Client>> EwmhWorkspace::clients() {
  if (!connected()) return std::nullopt;
  // Once the server has answered, every event of a change made before this call has been read.
  XSync(display_, False);
  takeEvents();
  if (managedChanged_ && !listStale_) {
    // Cleared first: a change read during the read marks it again.
    managedChanged_ = false;
    listStale_ = managedWindows() != managed_;
  }
  if (!listStale_ && list_ && !changed_.empty()) {
    XErrorTrap trap(display_);
    for (auto& client : *list_) {
      if (listStale_) break;
      if (!changed_.contains(client.entry.id)) continue;
      changed_.erase(client.entry.id);
      auto fresh = describe(client.entry.id, client.popup);
      // Gone, or no longer a window that is listed: the whole list is read again.
      if (fresh) client = std::move(*fresh);
      listStale_ = listStale_ || !fresh;
    }
    // A watched window that is not listed (a dock, say) may have become one that is.
    listStale_ = listStale_ || !changed_.empty();
    (void)trap.failedAfterSync();
  }
  if (listStale_) {
    // Cleared first: events read during the read mark it again.
    listStale_ = false;
    managedChanged_ = false;
    changed_.clear();
    list_ = readClients();
  }
  if (!list_) return std::nullopt;
  auto result = *list_;
  for (auto& client : result) freshen(client);
  return result;
}

std::optional<std::vector<EwmhWorkspace::Client>> EwmhWorkspace::readClients() {
  XErrorTrap trap(display_);
  // Windows no longer read are no longer watched; the root always is.
  const Window root = DefaultRootWindow(display_);
  std::map<Window, long> before;
  before.swap(watched_);
  watched_[root] = before[root];
  const auto forget = [&] {
    for (const auto& [window, mask] : before) {
      if (!watched_.contains(window)) XSelectInput(display_, window, NoEventMask);
    }
  };
  const auto managed = managedWindows();
  managed_ = managed;
  if (!managed) {
    forget();
    return std::nullopt;  // no window manager publishes a list
  }

  // The root's children in stacking order place the managed windows (by their frames) and the
  // override-redirect ones the manager never lists: menus, drop-downs, tooltips.
  std::map<Window, std::vector<Window>> byTopLevel;  // front to back within one frame
  for (const Window window : *managed) byTopLevel[topLevelOf(window)].push_back(window);
  Window rootReturn = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> stacking;  // bottom to top
  if (XQueryTree(display_, DefaultRootWindow(display_), &rootReturn, &parent, &children, &count) &&
      children != nullptr) {
    stacking.assign(children, children + std::min<unsigned int>(count, kMaxClients));
  }
  if (children != nullptr) XFree(children);

  std::vector<Client> result;
  std::set<Window> placed;
  for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
    if (const auto frame = byTopLevel.find(*it); frame != byTopLevel.end()) {
      for (const Window window : frame->second) {
        placed.insert(window);
        if (auto client = describe(window, false)) result.push_back(std::move(*client));
      }
    } else if (auto client = describe(*it, true)) {
      result.push_back(std::move(*client));
    }
  }
  // Managed windows whose frame was not found (the tree changed meanwhile) go last.
  for (const Window window : *managed) {
    if (placed.contains(window)) continue;
    if (auto client = describe(window, false)) result.push_back(std::move(*client));
  }
  forget();
  (void)trap.failedAfterSync();  // windows that vanished midway were skipped above
  return result;
}

Window EwmhWorkspace::activeWindow() {
  const auto active =
      xCardinals(display_, DefaultRootWindow(display_), atoms_->activeWindow, XA_WINDOW, 1);
  return active.empty() ? None : static_cast<Window>(active[0]);
}

Window EwmhWorkspace::keptActiveWindow() {
  if (activeStale_) {
    // Cleared first: a change read during the read marks it again.
    activeStale_ = false;
    active_ = activeWindow();
  }
  return active_;
}

std::optional<std::string> EwmhWorkspace::bundleIdOf(const Client& client) {
  if (client.entry.pid == ownPid_) return std::string(kOwnBundleId);
  if (!entries_) entries_ = DesktopEntryIndex::load(DesktopEntryIndex::dataDirsFromEnvironment());
  return entries_->bundleId(client.identity);
}

RunningApplication EwmhWorkspace::applicationOf(Client client, Window active) {
  // Checked on every call: a process may have started another program since.
  const ProcessIdentity process = processes_.identity(client.entry.pid);
  client.identity.executable = process.executable;
  RunningApplication app;
  app.pid = client.entry.pid;
  // Desktop entries are files like any other: their names and ids are repaired here too.
  if (auto id = bundleIdOf(client)) app.bundleId = base::validUtf8(*id);
  if (!entries_) entries_ = DesktopEntryIndex::load(DesktopEntryIndex::dataDirsFromEnvironment());
  if (const auto* entry = entries_->match(client.identity);
      entry != nullptr && client.entry.pid != ownPid_) {
    app.name = base::validUtf8(entry->name);
  } else if (client.identity.className) {
    app.name = *client.identity.className;
  } else if (client.identity.executable) {
    app.name = *client.identity.executable;
  }
  app.active = active != None && client.entry.id == active;
  app.bundlePath = process.executableFolder;
  app.launchDate = process.launchDate;
  return app;
}

std::vector<RunningApplication> EwmhWorkspace::runningApplications() {
  std::lock_guard lock(mutex_);
  auto listed = clients();
  if (!listed) return {};
  const Window active = keptActiveWindow();
  std::vector<RunningApplication> apps;
  // One application per process, described by its front managed window, or by its front
  // pop-up when it shows nothing else (a menu of an application kept in the tray). Windows of
  // unknown owners are no application.
  for (const bool popups : {false, true}) {
    for (const auto& client : *listed) {
      if (client.popup != popups || client.entry.pid == 0) continue;
      const auto same = std::find_if(apps.begin(), apps.end(),
                                     [&](const auto& app) { return app.pid == client.entry.pid; });
      if (same != apps.end()) {
        same->active = same->active || client.entry.id == active;
        continue;
      }
      apps.push_back(applicationOf(client, active));
    }
  }
  return apps;
}

std::optional<RunningApplication> EwmhWorkspace::frontmostApplication() {
  std::lock_guard lock(mutex_);
  // A listed window, as the active one mostly is, comes from the kept list: one round trip.
  if (const auto listed = clients()) {
    const Window active = keptActiveWindow();
    if (active == None) return std::nullopt;
    for (const auto& client : *listed) {
      if (client.entry.id == active) return applicationOf(client, active);
    }
  }
  if (!connected()) return std::nullopt;
  XErrorTrap trap(display_);
  const Window active = activeWindow();
  if (active == None) return std::nullopt;
  auto client = describe(active, false);
  (void)trap.failedAfterSync();
  if (!client) return std::nullopt;
  freshen(*client);
  // An owner without a process id still names its application by its window class.
  return applicationOf(*client, active);
}

std::optional<RunningApplication> EwmhWorkspace::application(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto listed = clients();
  if (!listed) return std::nullopt;
  const Window active = keptActiveWindow();
  std::optional<RunningApplication> found;
  for (const bool popups : {false, true}) {
    for (const auto& client : *listed) {
      if (client.popup != popups || client.entry.pid != pid) continue;
      if (!found) found = applicationOf(client, active);
      found->active = found->active || client.entry.id == active;
    }
  }
  return found;
}

std::optional<std::vector<WindowEntry>> EwmhWorkspace::windows(bool onScreenOnly) {
  std::lock_guard lock(mutex_);
  auto listed = clients();
  if (!listed) return std::nullopt;
  std::vector<WindowEntry> result;
  for (auto& client : *listed) {
    if (onScreenOnly && !client.entry.onScreen) continue;
    result.push_back(std::move(client.entry));
  }
  return result;
}

void EwmhWorkspace::setOwnWindowLayer(std::uint64_t windowId, int layer) {
  ownWindows_.setLayer(windowId, layer);
  // An overlay registered once it showed covered nothing meanwhile.
  if (auto* following = follower(false)) following->judgeAgain();
}

void EwmhWorkspace::setOwnWindow(std::uint64_t windowId, bool own) {
  ownWindows_.set(windowId, own);
}

bool EwmhWorkspace::isOwnWindow(std::uint64_t windowId) const {
  return ownWindows_.contains(windowId);
}

void EwmhWorkspace::setOwnPopupShown(std::uint64_t windowId, bool shown) {
  ownWindows_.setPopupShown(windowId, shown);
}

std::vector<std::pair<std::uint64_t, bool>> EwmhWorkspace::ownPopups() const {
  return ownWindows_.popups();
}

std::optional<std::uint64_t> EwmhWorkspace::activeWindowId() {
  std::lock_guard lock(mutex_);
  if (!connected()) return std::nullopt;
  const Window active = activeWindow();
  if (active == None) return std::nullopt;
  return static_cast<std::uint64_t>(active);
}

bool EwmhWorkspace::activateWindow(std::uint64_t windowId) {
  std::lock_guard lock(mutex_);
  if (!connected() || windowId == 0) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(windowId);
  event.xclient.message_type = atoms_->activeWindow;
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // source: a pager, which window managers obey
  event.xclient.data.l[1] = CurrentTime;
  event.xclient.data.l[2] = 0;
  const Window root = DefaultRootWindow(display_);
  const Status sent =
      XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display_);
  return sent != 0;
}

XVisibilityFollower* EwmhWorkspace::follower(bool make) {
  std::lock_guard lock(followerMutex_);
  if (!follower_ && make) {
    follower_ = std::make_unique<XVisibilityFollower>([this](std::uint64_t window) {
      const auto layer = ownWindows_.layerOf(window);
      return layer && *layer > kHighestInteractiveLayer;
    });
  }
  return follower_.get();
}

void EwmhWorkspace::followVisibility(std::uint64_t windowId, const Clock& monotonic) {
  if (windowId != 0) follower(true)->follow(windowId, monotonic);
}

void EwmhWorkspace::forgetVisibility(std::uint64_t windowId) {
  if (auto* following = follower(false)) following->forget(windowId);
}

WindowVisibility EwmhWorkspace::visibility(std::uint64_t windowId, bool catchUp,
                                           const std::optional<base::Rect>& region) {
  auto* following = follower(false);
  return following != nullptr ? following->visibility(windowId, catchUp, region)
                              : WindowVisibility{};
}

std::optional<Duration> EwmhWorkspace::serverStampOn(std::uint64_t windowId, std::uint32_t stamp) {
  const auto* following = follower(false);
  return following != nullptr ? following->serverStampOn(windowId, stamp) : std::nullopt;
}

void EwmhWorkspace::followOwnerPresses(const AgentInputRecord* agents) {
  std::lock_guard lock(pressesMutex_);
  presses_.reset();
  if (agents == nullptr) return;
  presses_ =
      std::make_unique<XOwnerPresses>([agents](std::uint32_t time, InputEvents::Button button) {
        return agents->isPostedPress(time, button);
      });
}

OwnerPress EwmhWorkspace::ownerPressOn(std::uint64_t windowId) {
  std::lock_guard lock(pressesMutex_);
  return presses_ ? presses_->on(windowId) : OwnerPress::none;
}

std::optional<FrameExtents> EwmhWorkspace::frameExtents(std::uint64_t windowId) {
  // The window manager answers by setting the property on the window; the lock is let go between
  // looks, so that other callers are not held up by the wait.
  constexpr auto kBound = std::chrono::milliseconds(250);
  constexpr auto kStep = std::chrono::milliseconds(5);
  const auto window = static_cast<Window>(windowId);
  {
    std::lock_guard lock(mutex_);
    if (!connected() || windowId == 0) return std::nullopt;
    // A window manager that does not say it answers is not waited for.
    const Atom request = XInternAtom(display_, "_NET_REQUEST_FRAME_EXTENTS", False);
    const auto supported =
        xCardinals(display_, DefaultRootWindow(display_),
                   XInternAtom(display_, "_NET_SUPPORTED", False), XA_ATOM, 4096);
    if (std::find(supported.begin(), supported.end(), request) == supported.end()) {
      return std::nullopt;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = request;
    event.xclient.format = 32;
    XSendEvent(display_, DefaultRootWindow(display_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display_);
  }
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (!connected()) return std::nullopt;
      XErrorTrap trap(display_);
      const auto extents = xCardinals(display_, window, atoms_->frameExtents, XA_CARDINAL, 4);
      if (trap.failedAfterSync()) return std::nullopt;  // the window is gone
      if (extents.size() == 4) {
        const auto side = [](unsigned long v) {
          return static_cast<int>(std::min<unsigned long>(v, 4096));
        };
        return FrameExtents{side(extents[0]), side(extents[2]), side(extents[1]), side(extents[3])};
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kStep);
  }
}

}  // namespace kelvo::platform
