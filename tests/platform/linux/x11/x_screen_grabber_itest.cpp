#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/linux/x11/x_screen_grabber.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace kelvo::platform {
namespace {

// An xterm painted one solid colour, started for the test and killed at its end.
class SolidXterm {
 public:
  explicit SolidXterm(const char* color) {
    const char* argv[] = {"xterm", "-bg",       color,           "-fg",
                          color,   "-geometry", "60x20+300+200", nullptr};
    if (posix_spawnp(&pid_, "xterm", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid_ = 0;
    }
  }
  ~SolidXterm() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = 0;
};

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  long count = 0;
};

Box pixelsOf(const base::PixelImage& image, std::uint32_t rgb) {
  Box box;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.rgbAt(x, y) != rgb) continue;
      ++box.count;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

// Grabs until the colour covers at least `minimum` pixels, for up to ten seconds: the window
// appears when the window manager has mapped and the terminal has painted it.
std::optional<Box> waitForColour(XScreenGrabber& grabber, std::uint32_t rgb, long minimum) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    auto grabbed = grabber.grab({.showCursor = false});
    if (grabbed) {
      const Box box = pixelsOf(grabbed->image, rgb);
      if (box.count >= minimum) return box;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

TEST(XScreenGrabber, MeasuresThePrimaryOutput) {
  XScreenGrabber grabber;
  const auto screen = grabber.mainScreen();
  ASSERT_TRUE(screen);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(screen->width, DisplayWidth(display, DefaultScreen(display)));
  EXPECT_EQ(screen->height, DisplayHeight(display, DefaultScreen(display)));
  XCloseDisplay(display);
  EXPECT_EQ(screen->scaleFactor, 1);
}

TEST(XScreenGrabber, ShowsARealWindowAndPaintsOutABlankedOne) {
  SolidXterm xterm("#e01010");
  ASSERT_TRUE(xterm.started());
  XScreenGrabber grabber;
  const auto shown = waitForColour(grabber, 0xe01010, 10000);
  ASSERT_TRUE(shown) << "the xterm never showed in the picture";
  EXPECT_TRUE(grabber.usedSharedMemory());

  const auto screen = *grabber.mainScreen();
  const base::Rect frame{screen.x + shown->left, screen.y + shown->top,
                         static_cast<double>(shown->right - shown->left + 1),
                         static_cast<double>(shown->bottom - shown->top + 1)};
  auto blanked = grabber.grab({.blanked = {frame}, .showCursor = false});
  ASSERT_TRUE(blanked);
  EXPECT_EQ(pixelsOf(blanked->image, 0xe01010).count, 0);
  EXPECT_EQ(pixelsOf(blanked->image, 0x000000).count >= shown->count, true);

  // The XGetImage road sees the same window.
  grabber.disableSharedMemory();
  auto plain = grabber.grab({.showCursor = false});
  ASSERT_TRUE(plain);
  EXPECT_FALSE(grabber.usedSharedMemory());
  EXPECT_EQ(pixelsOf(plain->image, 0xe01010).count, shown->count);
}

bool samePixels(const base::PixelImage& a, const base::PixelImage& b) {
  if (a.width != b.width || a.height != b.height || a.format != b.format) return false;
  const auto rowBytes = static_cast<std::size_t>(a.width) * base::bytesPerPixel(a.format);
  for (int y = 0; y < a.height; ++y) {
    if (std::memcmp(a.row(y), b.row(y), rowBytes) != 0) return false;
  }
  return true;
}

// A borrowed picture (the shared segment itself) has the pixels of a copied one, painted out and
// with the pointer drawn in; the next grab reads the whole screen afresh, so nothing painted
// into the segment is left over for it.
TEST(XScreenGrabber, ABorrowedPictureMatchesACopyAndLeavesNothingBehind) {
  SolidXterm xterm("#10e010");
  ASSERT_TRUE(xterm.started());
  XScreenGrabber grabber;
  const auto shown = waitForColour(grabber, 0x10e010, 10000);
  ASSERT_TRUE(shown) << "the xterm never showed in the picture";
  const auto screen = *grabber.mainScreen();
  const base::Rect leftHalf{screen.x + shown->left, screen.y + shown->top,
                            static_cast<double>(shown->right - shown->left + 1) / 2,
                            static_cast<double>(shown->bottom - shown->top + 1)};
  GrabRequest request{.blanked = {leftHalf}, .showCursor = true};
  // Anything on the screen may change between two grabs: grab pairs until one agrees.
  bool same = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!same && std::chrono::steady_clock::now() < deadline) {
    request.borrowPixels = false;
    auto copied = grabber.grab(request);
    request.borrowPixels = true;
    auto borrowed = grabber.grab(request);
    ASSERT_TRUE(copied && borrowed);
    EXPECT_FALSE(copied->image.borrowed());
    ASSERT_TRUE(borrowed->image.borrowed());
    EXPECT_LT(pixelsOf(borrowed->image, 0x10e010).count, shown->count);
    same = samePixels(copied->image, borrowed->image);
  }
  EXPECT_TRUE(same);

  auto next = grabber.grab({.showCursor = false, .borrowPixels = true});
  ASSERT_TRUE(next);
  EXPECT_EQ(pixelsOf(next->image, 0x10e010).count, shown->count);

  // With the segment given back, the next grab makes a new one and shows the same.
  grabber.releaseKeptMemory();
  auto afresh = grabber.grab({.showCursor = false, .borrowPixels = true});
  ASSERT_TRUE(afresh);
  EXPECT_TRUE(grabber.usedSharedMemory());
  EXPECT_EQ(pixelsOf(afresh->image, 0x10e010).count, shown->count);
}

TEST(XScreenGrabber, DrawsThePointerWhenAsked) {
  XScreenGrabber grabber;
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // Over the bare desktop, where the root window's cursor shows (a terminal's pointer takes
  // the terminal's own colours and could vanish on a solid one).
  const int px = 60;
  const int py = 60;
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, px, py);
  XSync(display, False);

  auto without = grabber.grab({.showCursor = false});
  auto with = grabber.grab({.showCursor = true});
  XCloseDisplay(display);
  ASSERT_TRUE(without && with);
  long changed = 0;
  for (int y = py - 20; y < py + 20; ++y) {
    for (int x = px - 20; x < px + 20; ++x) {
      changed += without->image.rgbAt(x, y) != with->image.rgbAt(x, y);
    }
  }
  EXPECT_GT(changed, 10);
}

// Polls `grabber.mayHaveChanged()` until it answers `wanted`, for up to ten seconds.
bool changeBecomes(XScreenGrabber& grabber, bool wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (grabber.mayHaveChanged() == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(XScreenGrabber, TellsWhetherAnythingWasDrawnOrThePointerMoved) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window root = DefaultRootWindow(display);
  XWarpPointer(display, None, root, 0, 0, 0, 0, 300, 300);
  XSync(display, False);
  XScreenGrabber grabber;
  EXPECT_TRUE(grabber.mayHaveChanged());  // the first question
  // A quiet desktop settles; drawing into a window of another client is a change.
  ASSERT_TRUE(changeBecomes(grabber, false));
  const Window window = XCreateSimpleWindow(display, root, 40, 40, 200, 120, 0, 0, 0x3050a0);
  XMapWindow(display, window);
  XSync(display, False);
  EXPECT_TRUE(changeBecomes(grabber, true));
  ASSERT_TRUE(changeBecomes(grabber, false));
  GC gc = XCreateGC(display, window, 0, nullptr);
  XSetForeground(display, gc, 0xf0f0f0);
  XFillRectangle(display, window, gc, 10, 10, 50, 50);
  XSync(display, False);
  EXPECT_TRUE(changeBecomes(grabber, true));

  // The pointer moving damages nothing, but it is in the picture.
  ASSERT_TRUE(changeBecomes(grabber, false));
  XWarpPointer(display, None, root, 0, 0, 0, 0, 320, 300);
  XSync(display, False);
  EXPECT_TRUE(grabber.mayHaveChanged());
  XFreeGC(display, gc);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

// Polls the window question, after the picture question as the recorder asks them, until it
// answers `wanted`, for up to ten seconds.
bool windowChangeBecomes(XScreenGrabber& grabber, bool wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    grabber.mayHaveChanged();
    if (grabber.windowsMayHaveChanged() == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(XScreenGrabber, TellsWhetherWindowsCameWentOrMovedButNotWhatWasDrawnInThem) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window root = DefaultRootWindow(display);
  XScreenGrabber grabber;
  EXPECT_TRUE(grabber.windowsMayHaveChanged());  // the first question
  ASSERT_TRUE(windowChangeBecomes(grabber, false));

  const Window window = XCreateSimpleWindow(display, root, 40, 40, 200, 120, 0, 0, 0x3050a0);
  XMapWindow(display, window);
  XSync(display, False);
  EXPECT_TRUE(windowChangeBecomes(grabber, true)) << "mapped";
  ASSERT_TRUE(windowChangeBecomes(grabber, false));
  XMoveWindow(display, window, 300, 200);
  XSync(display, False);
  EXPECT_TRUE(windowChangeBecomes(grabber, true)) << "moved";
  ASSERT_TRUE(windowChangeBecomes(grabber, false));

  // Drawing is a picture change only. The window manager may still touch the root's
  // properties (focus, its client lists) at any moment, a change the grabber rightly tells, so
  // a drawing is tried up to five times for one that is told as a picture change alone.
  GC gc = XCreateGC(display, window, 0, nullptr);
  bool drawingAlone = false;
  for (int attempt = 0; attempt < 5 && !drawingAlone; ++attempt) {
    ASSERT_TRUE(windowChangeBecomes(grabber, false));
    ASSERT_TRUE(changeBecomes(grabber, false));
    XSetForeground(display, gc, attempt % 2 == 0 ? 0xf0f0f0 : 0x101010);
    XFillRectangle(display, window, gc, 10, 10, 50, 50);
    XSync(display, False);
    ASSERT_TRUE(changeBecomes(grabber, true));
    drawingAlone = !grabber.windowsMayHaveChanged();
  }
  EXPECT_TRUE(drawingAlone) << "every drawing was told as a window change";

  XUnmapWindow(display, window);
  XSync(display, False);
  EXPECT_TRUE(windowChangeBecomes(grabber, true)) << "unmapped";
  XFreeGC(display, gc);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

// A window given its owner after it appeared is told as a window change, so its application is
// looked up again; its title, which terminals change all the time, is not.
TEST(XScreenGrabber, TellsWhenAWindowIsGivenItsOwnerButNotWhenItsTitleChanges) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XScreenGrabber grabber;
  grabber.windowsMayHaveChanged();  // from now on windows are watched
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 40, 200, 120, 0, 0, 0x3050a0);
  XMapWindow(display, window);
  XSync(display, False);
  ASSERT_TRUE(windowChangeBecomes(grabber, true)) << "mapped";

  char name[] = "Owner";
  XClassHint hint{name, name};
  const unsigned long pid = 4242;
  const std::function<void()> changes[] = {
      [&] { XSetClassHint(display, window, &hint); },
      [&] {
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
      },
      [&] {
        XChangeProperty(display, window, XInternAtom(display, "_GTK_APPLICATION_ID", False),
                        XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>("org.example.Owner"), 17);
      },
  };
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    ASSERT_TRUE(windowChangeBecomes(grabber, false));
    changes[i]();
    XSync(display, False);
    EXPECT_TRUE(windowChangeBecomes(grabber, true)) << "owner property " << i;
  }

  // The window manager may touch the root's properties at any moment, a change rightly told:
  // a title is tried up to five times for one that is not told.
  bool titleAlone = false;
  for (int attempt = 0; attempt < 5 && !titleAlone; ++attempt) {
    ASSERT_TRUE(windowChangeBecomes(grabber, false));
    XStoreName(display, window, attempt % 2 == 0 ? "one" : "two");
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    grabber.mayHaveChanged();
    titleAlone = !grabber.windowsMayHaveChanged();
  }
  EXPECT_TRUE(titleAlone) << "every title was told as a window change";
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

// A window of one colour placed by this test, not by the window manager.
Window placedWindow(Display* display, int x, int y, unsigned long colour) {
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = colour;
  const Window window =
      XCreateWindow(display, DefaultRootWindow(display), x, y, 100, 100, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display, window);
  XSync(display, False);
  return window;
}

long pixelsIn(const base::PixelImage& image, std::uint32_t rgb, int left, int top, int size) {
  long count = 0;
  for (int y = top; y < top + size; ++y) {
    for (int x = left; x < left + size; ++x) count += image.rgbAt(x, y) == rgb ? 1 : 0;
  }
  return count;
}

// What a lifted window covers is rebuilt from the windows under it as they are at the grab:
// while the grabber watches the windows it keeps their list between grabs, and a window moved
// away just before a grab is no longer put back.
TEST(XScreenGrabber, ALiftedWindowShowsTheWindowsUnderItAsTheyAreNow) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XScreenGrabber grabber;
  grabber.windowsMayHaveChanged();  // from now on windows are watched
  const Window under = placedWindow(display, 100, 100, 0x3050a0);
  const Window lifted = placedWindow(display, 150, 150, 0xe0e020);
  const GrabRequest request{.showCursor = false, .lifted = {lifted}};
  // The part of `under` beneath the lifted window: 50 × 50 pixels.
  bool shown = false;
  for (int attempt = 0; attempt < 100 && !shown; ++attempt) {
    auto grabbed = grabber.grab(request);
    ASSERT_TRUE(grabbed);
    shown = pixelsIn(grabbed->image, 0x3050a0, 150, 150, 100) == 2500;
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(shown) << "the window under the lifted one was never put back";

  XMoveWindow(display, under, 600, 400);
  XSync(display, False);
  auto grabbed = grabber.grab(request);
  ASSERT_TRUE(grabbed);
  EXPECT_EQ(pixelsIn(grabbed->image, 0x3050a0, 150, 150, 100), 0);
  EXPECT_EQ(pixelsIn(grabbed->image, 0xe0e020, 150, 150, 100), 0);
  XDestroyWindow(display, lifted);
  XDestroyWindow(display, under);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace kelvo::platform
