#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include <unistd.h>

#include "support/piped_process.hpp"

// Last: Xlib's macros (Bool, None) clash with many headers.
#include <X11/Xlib.h>

namespace kelvo::testing {

// A window made by a process of its own: the X server counts it that process's (the client
// whose connection made it), whatever properties any client writes on it. That process is this
// test program started again, which makes the window (unmapped, of one colour), says its id and
// keeps its connection until its input ends; the test does everything else with the window over
// a connection of its own (any client may map, shape, name or destroy any window). The window
// and its process go with the object: once it is destroyed the window is gone from the server.
class ForeignWindow {
 public:
  struct Options {
    std::uint32_t rgb = 0xffffff;  // 0xRRGGBB on the test desktop's true-colour visual
    int x = 0, y = 0, width = 1, height = 1;
    // Left alone by the window manager (a menu, a tooltip, an overlay).
    bool overrideRedirect = false;
  };

  explicit ForeignWindow(const Options& o)
      : process_({selfPath()}, true, true,
                 {{std::string(kVariable), std::to_string(o.rgb) + " " + std::to_string(o.x) + " " +
                                               std::to_string(o.y) + " " + std::to_string(o.width) +
                                               " " + std::to_string(o.height) + " " +
                                               (o.overrideRedirect ? "1" : "0")}}) {
    if (process_.started()) window_ = std::strtoul(process_.readLine().c_str(), nullptr, 10);
  }
  // Once the process has ended, the server has destroyed the window.
  ~ForeignWindow() {
    process_.closeInput();
    if (process_.started()) process_.wait();
  }
  ForeignWindow(const ForeignWindow&) = delete;
  ForeignWindow& operator=(const ForeignWindow&) = delete;

  // 0 when the process could not make it.
  unsigned long window() const { return window_; }
  pid_t pid() const { return process_.pid(); }

  // In the process started again: makes the window when asked to, and never returns then.
  static bool ownIfAsked() {
    const char* asked = std::getenv(kVariable);
    if (asked == nullptr) return false;
    std::istringstream in(asked);
    unsigned long rgb = 0;
    int x = 0, y = 0, width = 1, height = 1, overrideRedirect = 0;
    in >> rgb >> x >> y >> width >> height >> overrideRedirect;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) _exit(1);
    // The test may have destroyed the window already.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSetWindowAttributes attributes{};
    attributes.background_pixel = rgb;
    attributes.override_redirect = overrideRedirect != 0 ? True : False;
    const Window window =
        XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWBackPixel | CWOverrideRedirect, &attributes);
    XSync(display, False);
    std::printf("%lu\n", window);
    std::fflush(stdout);
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    XDestroyWindow(display, window);
    XSync(display, False);
    _exit(0);
  }

 private:
  static constexpr const char* kVariable = "KELVO_TEST_FOREIGN_WINDOW";

  static std::string selfPath() {
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
  }

  PipedProcess process_;
  unsigned long window_ = 0;
};

// Each test program that includes this header serves as the window's process when started so.
inline const bool kForeignWindowProcess = ForeignWindow::ownIfAsked();

}  // namespace kelvo::testing
