#include "platform/linux/x11/x_screen_grabber.hpp"
#include "platform/linux/x11/xrandr_screens.hpp"
#include "support/qt_app_suite.hpp"

// gtest and Qt before Xlib, whose macros (None, Status) break their headers.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace kelvo::platform {

void PrintTo(const ScreenInfo& s, std::ostream* out) {
  *out << s.width << "x" << s.height << "+" << s.x << "+" << s.y << " scale " << s.scaleFactor
       << " id " << s.displayId;
}

namespace {

// The test's own X connection, through which it changes the screen as a
// settings tool would.
struct XDisplay {
  Display* display = XOpenDisplay(nullptr);
  ~XDisplay() {
    if (display != nullptr) XCloseDisplay(display);
  }
  Window root() const { return DefaultRootWindow(display); }
};

// The only output of the Xvfb screen, its CRTC and that CRTC's mode.
struct Output {
  RROutput id = 0;
  RRCrtc crtc = 0;
  RRMode mode = 0;
};

Output firstOutput(Display* display) {
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
  Output output;
  if (resources != nullptr && resources->noutput > 0 && resources->ncrtc > 0) {
    output.id = resources->outputs[0];
    XRROutputInfo* info = XRRGetOutputInfo(display, resources, output.id);
    if (info != nullptr) {
      output.crtc = info->crtc;
      XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc);
      if (crtc != nullptr) output.mode = crtc->mode;
      XRRFreeCrtcInfo(crtc);
      XRRFreeOutputInfo(info);
    }
  }
  XRRFreeScreenResources(resources);
  return output;
}

// A new mode of `width` x `height` that the output may show.
RRMode addMode(Display* display, const Output& output, const char* name, unsigned width,
               unsigned height) {
  XRRModeInfo info{};
  std::string text = name;
  info.width = width;
  info.height = height;
  info.name = text.data();
  info.nameLength = static_cast<unsigned>(text.size());
  const RRMode mode = XRRCreateMode(display, DefaultRootWindow(display), &info);
  XRRAddOutputMode(display, output.id, mode);
  return mode;
}

// Shows `mode` on the output's CRTC.
bool showMode(Display* display, const Output& output, RRMode mode) {
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
  RROutput outputs[] = {output.id};
  const Status status = XRRSetCrtcConfig(display, resources, output.crtc, CurrentTime, 0, 0, mode,
                                         RR_Rotate_0, outputs, 1);
  XRRFreeScreenResources(resources);
  XSync(display, False);
  return status == RRSetConfigSuccess;
}

class XrandrScreensTest : public kelvo::testing::QtAppSuite<QCoreApplication> {
 protected:
  // Runs the event loop until `done` holds or 10 s passed (a guard, not a timing).
  static bool runUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return done();
  }
};

TEST_F(XrandrScreensTest, ListsTheSessionScreenAsItsRandrOutput) {
  XDisplay x;
  ASSERT_NE(x.display, nullptr);
  const Output output = firstOutput(x.display);
  ASSERT_NE(output.id, 0u) << "the X server reports no RandR output";

  XrandrScreens screens;
  const ScreenInfo expected{.width = 1920,
                            .height = 1080,
                            .scaleFactor = 1,
                            .displayId = static_cast<std::uint32_t>(output.id)};
  if (std::getenv("KELVO_SESSION_SCREEN") == nullptr) {
    EXPECT_EQ(screens.list(), std::vector<ScreenInfo>{expected});
  }
  ASSERT_EQ(screens.list().size(), 1u);
  EXPECT_EQ(screens.list()[0].displayId, output.id);
}

TEST_F(XrandrScreensTest, ReportsAResizeOnTheMainThreadAndListsTheNewSize) {
  XDisplay x;
  ASSERT_NE(x.display, nullptr);
  const Output output = firstOutput(x.display);
  ASSERT_NE(output.mode, 0u);

  XrandrScreens screens;
  const auto before = screens.list();
  ASSERT_EQ(before.size(), 1u);
  int changes = 0;
  bool onMainThread = true;
  boost::signals2::scoped_connection connection = screens.changed().connect([&] {
    ++changes;
    onMainThread = onMainThread && QThread::currentThread() == app_->thread();
  });

  const RRMode smaller = addMode(x.display, output, "kelvo-1280x720", 1280, 720);
  ASSERT_TRUE(showMode(x.display, output, smaller));

  EXPECT_TRUE(runUntil([&] { return changes > 0; }));
  ASSERT_EQ(screens.list().size(), 1u);
  EXPECT_EQ(screens.list()[0].width, 1280);
  EXPECT_EQ(screens.list()[0].height, 720);
  EXPECT_TRUE(onMainThread);

  // Back to the session's size.
  changes = 0;
  ASSERT_TRUE(showMode(x.display, output, output.mode));
  EXPECT_TRUE(runUntil([&] { return changes > 0; }));
  EXPECT_EQ(screens.list(), before);
  XRRDeleteOutputMode(x.display, output.id, smaller);
  XRRDestroyMode(x.display, smaller);
  XSync(x.display, False);
}

// The grabber keeps the screens it queried and follows RandR's change events without being told.
TEST_F(XrandrScreensTest, TheGrabberFollowsAResizeAndPicturesTheNewSize) {
  XDisplay x;
  ASSERT_NE(x.display, nullptr);
  const Output output = firstOutput(x.display);
  ASSERT_NE(output.mode, 0u);

  XScreenGrabber grabber;
  const auto before = grabber.mainScreen();
  ASSERT_TRUE(before);
  const auto sized = [&](double width, double height) {
    // Bounded by the other process (the X server), not a timing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
      const auto screen = grabber.mainScreen();
      if (screen && screen->width == width && screen->height == height) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };

  const RRMode smaller = addMode(x.display, output, "kelvo-grab-1024x768", 1024, 768);
  ASSERT_TRUE(showMode(x.display, output, smaller));

  EXPECT_TRUE(sized(1024, 768));
  const auto shot = grabber.grab({.displayId = before->displayId, .showCursor = false});
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->image.width, 1024);
  EXPECT_EQ(shot->image.height, 768);

  ASSERT_TRUE(showMode(x.display, output, output.mode));
  EXPECT_TRUE(sized(before->width, before->height));
  EXPECT_EQ(grabber.mainScreen(), before);
  XRRDeleteOutputMode(x.display, output.id, smaller);
  XRRDestroyMode(x.display, smaller);
  XSync(x.display, False);
}

TEST_F(XrandrScreensTest, NoDisplayMeansNoScreen) {
  XrandrScreens screens(":9999");
  EXPECT_TRUE(screens.list().empty());
}

}  // namespace
}  // namespace kelvo::platform
