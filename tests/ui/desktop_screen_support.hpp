#pragma once

// X11 after Qt: include this header after every Qt header.
#include <algorithm>
#include <cstdint>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "base/pixel_image.hpp"
#include "desktop/screen_capture.hpp"
#include "platform/linux/x11/ewmh_workspace.hpp"
#include "platform/linux/x11/x_screen_grabber.hpp"
#include "ui/desktop_ui_test.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace kelvo::testing {

inline constexpr std::uint32_t kSolidColour = 0x3366cc;

// A terminal painted in kSolidColour, foreground and background alike, at 300,200.
class SolidXterm {
 public:
  SolidXterm() {
    const char* argv[] = {"xterm",   "-bg",       "#3366cc",       "-fg",
                          "#3366cc", "-geometry", "60x20+300+200", nullptr};
    if (posix_spawnp(&pid_, "xterm", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid_ = 0;
    }
  }
  ~SolidXterm() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  SolidXterm(const SolidXterm&) = delete;
  SolidXterm& operator=(const SolidXterm&) = delete;

 private:
  pid_t pid_ = 0;
};

// The bounds and number of the pixels of one colour.
struct PixelBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  long count = 0;
  void add(int x, int y) {
    ++count;
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
};

inline PixelBox pixelsOf(const base::PixelImage& image, std::uint32_t rgb) {
  PixelBox box;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.rgbAt(x, y) == rgb) box.add(x, y);
    }
  }
  return box;
}

// Pixels inside `box` of another colour than `rgb`.
inline long othersIn(const base::PixelImage& image, const PixelBox& box, std::uint32_t rgb) {
  long others = 0;
  for (int y = box.top; y <= box.bottom; ++y) {
    for (int x = box.left; x <= box.right; ++x) others += image.rgbAt(x, y) != rgb ? 1 : 0;
  }
  return others;
}

// Moves the real pointer to (x, y) and returns the top-level window that input there reaches;
// 0 for the bare root or when the display cannot be opened.
inline std::uint64_t windowTakingInputAt(int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  XTestFakeMotionEvent(display, -1, x, y, 0);
  XSync(display, False);
  Window root = 0;
  Window child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned int mask = 0;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX, &winY,
                &mask);
  XCloseDisplay(display);
  return child;
}

// Tests of this program's overlays over a solid terminal: pictures of the screen as it shows,
// and as screenshots take it, with the overlays listed now lifted out.
class OverlayTest : public DesktopUiTest {
 protected:
  // The grabber is opened first, as the program does at start: from here on windows keep
  // their pictures.
  OverlayTest() : screen(grabber.mainScreen()) {}

  base::PixelImage grab(std::vector<std::uint64_t> lifted = {}) {
    auto grabbed = grabber.grab({.showCursor = false, .lifted = std::move(lifted)});
    return grabbed ? grabbed->image : base::PixelImage{};
  }
  // The terminal's area once it shows; empty when it never does.
  PixelBox terminalArea() {
    PixelBox area;
    waitForQt([&] {
      area = pixelsOf(grab(), kSolidColour);
      return area.count > 20000;
    });
    return area;
  }
  // The overlays as screenshots lift them, once `id` is among them.
  std::vector<std::uint64_t> liftedWith(std::uint64_t id) {
    std::vector<std::uint64_t> lifted;
    waitForQt([&] {
      if (auto windows = workspace.windows(true)) lifted = ScreenCapture::liftedWindows(*windows);
      return std::find(lifted.begin(), lifted.end(), id) != lifted.end();
    });
    return lifted;
  }

  platform::EwmhWorkspace workspace;
  platform::XScreenGrabber grabber;
  std::optional<platform::ScreenInfo> screen;
  SolidXterm terminal;
};

}  // namespace kelvo::testing
