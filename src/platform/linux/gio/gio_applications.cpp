#include "platform/linux/gio/gio_applications.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/desktop_entries.hpp"
#include "platform/linux/gio/glib_ptr.hpp"
#include "platform/linux/x11/x_startup_notification.hpp"
#include "platform/own_program.hpp"

namespace kelvo::platform {

namespace {

constexpr std::string_view kSuffix = ".desktop";

using AppInfo = glib::ObjectPtr<GDesktopAppInfo>;
using LaunchContext = glib::ObjectPtr<GAppLaunchContext>;

std::string text(const char* value) {
  return value != nullptr ? std::string(value) : std::string();
}

void recordLaunch(GAppLaunchContext*, GAppInfo*, GVariant* platformData, gpointer launches) {
  gint32 pid = 0;
  if (platformData != nullptr && g_variant_lookup(platformData, "pid", "i", &pid)) {
    static_cast<AgentLaunches*>(launches)->record(pid);
  }
}

// The launch context shared by launches and addresses: the display of this program, startup
// notification, and the mark of a start for an agent, whose process is recorded in `launches`.
LaunchContext launchContext(AgentLaunches& launches) {
  LaunchContext context(newStartupNotifyingLaunchContext());
  if (const char* display = g_getenv("DISPLAY")) {
    g_app_launch_context_setenv(context.get(), "DISPLAY", display);
  }
  g_app_launch_context_setenv(context.get(), AgentLaunches::kMarkerVariable, "1");
  g_signal_connect(context.get(), "launched", G_CALLBACK(recordLaunch), &launches);
  return context;
}

// Whether the entry's command starts this program.
bool startsThisProgram(GDesktopAppInfo* info) {
  glib::CharPtr exec(g_desktop_app_info_get_string(info, "Exec"));
  return exec && OwnProgram::current().startedBy(exec.get());
}

void throwIfFailed(const glib::ErrorOut& error, const char* what) {
  if (error) throw std::runtime_error(std::string(what) + ": " + text(error.get()->message));
}

}  // namespace

GioApplications::~GioApplications() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

std::vector<std::string> GioApplications::folders() {
  std::vector<std::string> result;
  for (const auto& dir : DesktopEntryIndex::dataDirsFromEnvironment()) {
    result.push_back((dir / "applications").string());
  }
  return result;
}

std::optional<ApplicationEntry> GioApplications::entry(std::string_view id) {
  // An id names an entry, never a file elsewhere.
  if (id.empty() || id.find('/') != std::string_view::npos ||
      id.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string file = std::string(id) + std::string(kSuffix);
  AppInfo info(g_desktop_app_info_new(file.c_str()));
  if (!info || g_desktop_app_info_get_is_hidden(info.get())) return std::nullopt;
  return ApplicationEntry{std::string(id), text(g_app_info_get_name(G_APP_INFO(info.get()))),
                          text(g_desktop_app_info_get_filename(info.get())),
                          startsThisProgram(info.get())};
}

std::optional<ApplicationEntry> GioApplications::entryAt(const std::string& path) {
  if (!path.ends_with(kSuffix) || path.find('\0') != std::string::npos) return std::nullopt;
  AppInfo info(g_desktop_app_info_new_from_filename(path.c_str()));
  if (!info || g_desktop_app_info_get_is_hidden(info.get())) return std::nullopt;
  // The id is the path below its applications folder with "/" turned into "-".
  std::string id;
  for (const std::string& folder : folders()) {
    if (path.starts_with(folder + "/")) {
      id = path.substr(folder.size() + 1);
      break;
    }
  }
  if (id.empty()) id = path.substr(path.rfind('/') + 1);
  id.resize(id.size() - kSuffix.size());
  std::replace(id.begin(), id.end(), '/', '-');
  return ApplicationEntry{id, text(g_app_info_get_name(G_APP_INFO(info.get()))), path,
                          startsThisProgram(info.get())};
}

void GioApplications::launch(const ApplicationEntry& entry) {
  AppInfo info(g_desktop_app_info_new_from_filename(entry.path.c_str()));
  if (!info) throw std::runtime_error("no application entry at " + entry.path);
  LaunchContext context = launchContext(launches_);
  glib::ErrorOut error;
  g_app_info_launch(G_APP_INFO(info.get()), nullptr, context.get(), error.out());
  throwIfFailed(error, "launch");
}

bool GioApplications::activate(std::int32_t pid) {
  const auto windows = workspace_.windows(true);
  if (!windows) return false;
  const auto found = std::find_if(windows->begin(), windows->end(),
                                  [pid](const WindowEntry& w) { return w.pid == pid; });
  if (found == windows->end()) return false;

  std::lock_guard lock(mutex_);
  if (display_ == nullptr) display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(found->id);
  event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // from a pager: focus-stealing rules do not hold it back
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, DefaultRootWindow(display_), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display_);
  return true;
}

bool GioApplications::openUrl(const std::string& url) {
  LaunchContext context = launchContext(launches_);
  glib::ErrorOut error;
  return g_app_info_launch_default_for_uri(url.c_str(), context.get(), error.out());
}

}  // namespace kelvo::platform
