#include "platform/linux/x11/x_startup_notification.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include <gio/gdesktopappinfo.h>
#include <unistd.h>

#include "platform/linux/gio/glib_ptr.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kelvo::platform {

namespace {

struct KelvoLaunchContext {
  GAppLaunchContext parent;
};
struct KelvoLaunchContextClass {
  GAppLaunchContextClass parent_class;
};

// Quoted as the protocol allows for any value: backslash before '"' and '\'.
std::string quoted(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string text(const char* value) {
  return value != nullptr ? std::string(value) : std::string();
}

// One connection per message: launches are rare, and nothing is kept open between them.
class Connection {
 public:
  Connection() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    // The messages' sender window, which also tells the server's time.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = PropertyChangeMask;
    window_ =
        XCreateWindow(display_, DefaultRootWindow(display_), -100, -100, 1, 1, 0, CopyFromParent,
                      InputOnly, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
  }
  ~Connection() {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool open() const { return display_ != nullptr; }
  int screen() const { return DefaultScreen(display_); }

  // The X server's time now: a property change on our window answers with it.
  Time serverTime() {
    const Atom atom = XInternAtom(display_, "_KELVO_TIMESTAMP", False);
    XChangeProperty(display_, window_, atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event{};
    XWindowEvent(display_, window_, PropertyChangeMask, &event);
    return event.xproperty.time;
  }

  // Sends `message` with its closing NUL to the root window, 20 bytes per client message.
  void broadcast(const std::string& message) {
    const Atom begin = XInternAtom(display_, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(display_, "_NET_STARTUP_INFO", False);
    const std::size_t total = message.size() + 1;
    for (std::size_t at = 0; at < total; at += 20) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window_;
      event.xclient.message_type = at == 0 ? begin : more;
      event.xclient.format = 8;
      const std::size_t count = std::min<std::size_t>(20, total - at);
      std::memcpy(event.xclient.data.b, message.c_str() + at, count);
      XSendEvent(display_, DefaultRootWindow(display_), False, PropertyChangeMask, &event);
    }
    XFlush(display_);
  }

 private:
  Display* display_;
  Window window_ = 0;
};

char* startupNotifyId(GAppLaunchContext*, GAppInfo* info, GList*) {
  Connection x;
  if (!x.open()) return nullptr;
  static std::atomic<unsigned> sequence = 0;
  const std::string id = "kelvo-agent-" + std::to_string(::getpid()) + "-" +
                         std::to_string(++sequence) + "_TIME" + std::to_string(x.serverTime());
  const std::string name = text(g_app_info_get_name(info));
  std::string message = "new: ID=" + quoted(id) + " SCREEN=" + std::to_string(x.screen()) +
                        " NAME=" + quoted(name) + " DESCRIPTION=" + quoted("Starting " + name);
  if (const char* binary = g_app_info_get_executable(info)) {
    message += " BIN=" + quoted(binary);
  }
  if (GIcon* icon = g_app_info_get_icon(info)) {
    const glib::CharPtr iconText(g_icon_to_string(icon));
    if (iconText) message += " ICON=" + quoted(iconText.get());
  }
  if (G_IS_DESKTOP_APP_INFO(info)) {
    auto* entry = G_DESKTOP_APP_INFO(info);
    if (const char* wmClass = g_desktop_app_info_get_startup_wm_class(entry)) {
      message += " WMCLASS=" + quoted(wmClass);
    }
    if (const char* file = g_desktop_app_info_get_filename(entry)) {
      message += " APPLICATION_ID=" + quoted(file);
    }
  }
  x.broadcast(message);
  return g_strdup(id.c_str());
}

void launchFailed(GAppLaunchContext*, const char* startupNotifyId) {
  Connection x;
  if (x.open() && startupNotifyId != nullptr) {
    x.broadcast("remove: ID=" + quoted(startupNotifyId));
  }
}

}  // namespace

G_DEFINE_TYPE(KelvoLaunchContext, kelvo_launch_context, G_TYPE_APP_LAUNCH_CONTEXT)

static void kelvo_launch_context_init(KelvoLaunchContext*) {}

static void kelvo_launch_context_class_init(KelvoLaunchContextClass* type) {
  GAppLaunchContextClass* context = G_APP_LAUNCH_CONTEXT_CLASS(type);
  context->get_startup_notify_id = startupNotifyId;
  context->launch_failed = launchFailed;
}

GAppLaunchContext* newStartupNotifyingLaunchContext() {
  return G_APP_LAUNCH_CONTEXT(g_object_new(kelvo_launch_context_get_type(), nullptr));
}

}  // namespace kelvo::platform
