// Installed applications on the real desktop: entries by id and by file, launching a GTK
// application from its entry, startup notification, activation by the window manager, and
// addresses handed to the default handler of their scheme or content type.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/linux/gio/gio_applications.hpp"
#include "platform/linux/x11/ewmh_workspace.hpp"
#include "support/child_process.hpp"

#include <X11/Xlib.h>

namespace kelvo::platform {
namespace {

namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<RunningApplication> runningWith(Workspace& workspace, const std::string& bundleId) {
  for (auto& app : workspace.runningApplications()) {
    if (app.bundleId == bundleId) return app;
  }
  return std::nullopt;
}

// A handler of the "kelvotest" scheme and of plain text, registered as the user's default,
// that appends each argument it is given to a file.
class RecordingHandler {
 public:
  RecordingHandler() {
    const fs::path data = std::getenv("XDG_DATA_HOME");
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    record_ = data / "opened.txt";
    script_ = data / "record-url.sh";
    std::ofstream(script_) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record_.string() << "'\n";
    fs::permissions(script_, fs::perms::owner_all);
    fs::create_directories(data / "applications");
    std::ofstream(data / "applications" / "kelvo-url-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=URL recorder\nExec=" << script_.string()
        << " %u\nMimeType=x-scheme-handler/kelvotest;text/plain;\nNoDisplay=true\n";
    std::ofstream(config / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/kelvotest=kelvo-url-recorder.desktop\n"
           "text/plain=kelvo-url-recorder.desktop\n";
  }
  ~RecordingHandler() {
    std::error_code ignored;
    fs::remove(record_, ignored);
  }
  // The arguments received so far, one per line.
  std::string received() const { return readAll(record_); }

 private:
  fs::path record_;
  fs::path script_;
};

TEST(GioApplicationsTest, AddressesReachTheDefaultHandlerUnchanged) {
  RecordingHandler handler;
  EwmhWorkspace workspace;
  GioApplications apps(workspace);
  const std::string web = "kelvotest://host/a path/caf\xC3\xA9?q=1&r=%20";
  EXPECT_TRUE(apps.openUrl(web));
  ASSERT_TRUE(waitFor([&] { return handler.received() == web + "\n"; })) << handler.received();

  const fs::path note = fs::path(std::getenv("XDG_DATA_HOME")) / "note.txt";
  std::ofstream(note) << "plain text\n";
  const std::string file = "file://" + note.string();
  EXPECT_TRUE(apps.openUrl(file));
  // A local file reaches a %u handler as its URL or its path; the desktop entry rules allow
  // both, and GIO passes the path.
  ASSERT_TRUE(waitFor([&] {
    const std::string got = handler.received();
    return got == web + "\n" + file + "\n" || got == web + "\n" + note.string() + "\n";
  })) << handler.received();
}

TEST(GioApplicationsTest, EntriesLaunchListAndActivate) {
  EwmhWorkspace workspace;
  GioApplications apps(workspace);

  const auto factory = apps.entry("gtk3-widget-factory");
  ASSERT_TRUE(factory);
  EXPECT_EQ(factory->name, "Widget Factory");
  EXPECT_EQ(apps.entryAt(factory->path), factory);
  EXPECT_FALSE(apps.entry("no-such-application"));
  EXPECT_FALSE(apps.entry("../applications/gtk3-widget-factory"));
  EXPECT_FALSE(apps.entryAt("/etc/passwd"));

  apps.launch(*factory);
  ASSERT_TRUE(waitFor([&] {
    auto app = runningWith(workspace, "gtk3-widget-factory");
    return app && app->active;
  })) << "the launched application comes to the front";
  const auto launched = runningWith(workspace, "gtk3-widget-factory");
  ASSERT_TRUE(launched);

  testing::ChildProcess xterm({"xterm", "-T", "kelvo-apps-test"});
  ASSERT_TRUE(waitFor([&] {
    auto app = runningWith(workspace, "debian-xterm");
    return app && app->active;
  })) << "xterm is listed with its desktop-entry id and in front";

  // The frame of each window is listed.
  const auto windows = workspace.windows(true);
  ASSERT_TRUE(windows);
  bool framed = false;
  for (const auto& window : *windows) {
    if (window.pid == launched->pid) framed = framed || window.frame.width > 0;
  }
  EXPECT_TRUE(framed);

  // The factory is behind the xterm; activation brings it to the front.
  ASSERT_TRUE(apps.activate(launched->pid));
  EXPECT_TRUE(waitFor([&] {
    auto front = workspace.frontmostApplication();
    return front && front->bundleId == "gtk3-widget-factory";
  }));
  EXPECT_FALSE(apps.activate(999999)) << "no window, nothing to raise";
  ::kill(launched->pid, SIGTERM);
}

// The startup-notification messages broadcast on the root window (_NET_STARTUP_INFO_BEGIN, then
// _NET_STARTUP_INFO pieces of 20 bytes up to a NUL), as a window manager receives them.
class StartupMessages {
 public:
  StartupMessages() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    begin_ = XInternAtom(display_, "_NET_STARTUP_INFO_BEGIN", False);
    more_ = XInternAtom(display_, "_NET_STARTUP_INFO", False);
    XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
    XSync(display_, False);
  }
  ~StartupMessages() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  // The next whole message that begins with `kind` (such as "new:"); empty after 20 s.
  std::string next(const std::string& kind) {
    std::string found;
    waitFor([&] {
      while (display_ != nullptr && XPending(display_) > 0) {
        XEvent event{};
        XNextEvent(display_, &event);
        if (event.type != ClientMessage || event.xclient.format != 8) continue;
        const Atom type = event.xclient.message_type;
        if (type != begin_ && type != more_) continue;
        std::string& text = partial_[event.xclient.window];
        if (type == begin_) text.clear();
        const char* bytes = event.xclient.data.b;
        const std::size_t length = strnlen(bytes, 20);
        text.append(bytes, length);
        if (length == 20) continue;
        std::string whole = std::move(text);
        partial_.erase(event.xclient.window);
        if (whole.starts_with(kind)) {
          found = std::move(whole);
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  Display* display_;
  Atom begin_ = 0;
  Atom more_ = 0;
  std::map<Window, std::string> partial_;
};

TEST(GioApplicationsTest, LaunchesCarryAStartupNotificationId) {
  const fs::path data = std::getenv("XDG_DATA_HOME");
  const fs::path record = data / "startup-id.txt";
  const fs::path script = data / "record-startup-id.sh";
  fs::remove(record);
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$DESKTOP_STARTUP_ID\" > '" << record.string()
                        << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  fs::create_directories(data / "applications");
  std::ofstream(data / "applications" / "kelvo-startup-probe.desktop")
      << "[Desktop Entry]\nType=Application\nName=Startup \"probe\"\nExec=" << script.string()
      << "\nStartupNotify=true\nStartupWMClass=KelvoProbe\nNoDisplay=true\n";

  EwmhWorkspace workspace;
  GioApplications apps(workspace);
  StartupMessages messages;
  // GIO learns of a new entry from a folder monitor on its own worker thread, so the entry
  // written above may take a moment to be known.
  std::optional<ApplicationEntry> probe;
  ASSERT_TRUE(waitFor([&] { return (probe = apps.entry("kelvo-startup-probe")).has_value(); }));
  apps.launch(*probe);
  ASSERT_TRUE(waitFor([&] { return !readAll(record).empty(); })) << "the entry never ran";
  const std::string id = readAll(record);
  EXPECT_TRUE(id.starts_with("kelvo-agent-")) << id;
  EXPECT_NE(id.find("_TIME"), std::string::npos) << "the launch's server time is in the id";
  const std::string announced = messages.next("new:");
  EXPECT_NE(announced.find("ID=\"" + id + "\""), std::string::npos) << announced;
  EXPECT_NE(announced.find("NAME=\"Startup \\\"probe\\\"\""), std::string::npos) << announced;
  EXPECT_NE(announced.find("WMCLASS=\"KelvoProbe\""), std::string::npos) << announced;
}

}  // namespace
}  // namespace kelvo::platform
