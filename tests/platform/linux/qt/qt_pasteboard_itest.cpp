#include "platform/linux/qt/qt_pasteboard.hpp"

// gtest and Qt before Xlib, whose macros (None, Status) break their headers.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>

#include "support/qt_app_suite.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kelvo::platform {
namespace {

// Another X client that owns CLIPBOARD and serves one kind of data, as a text editor or an
// image viewer would after a copy. It serves requests on its own thread and connection until it
// is destroyed, which gives the selection up.
class ForeignOwner {
 public:
  // `target` is the one data type offered ("UTF8_STRING" or "image/png").
  ForeignOwner(std::string target, std::string data) : data_(std::move(data)) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    offered_ = XInternAtom(display_, target.c_str(), False);
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    owns_ = XGetSelectionOwner(display_, clipboard_) == window_;
    XFlush(display_);
    thread_ = std::thread([this] { serve(); });
  }
  ~ForeignOwner() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool owns() const { return owns_; }

 private:
  void serve() {
    pollfd fd{.fd = ConnectionNumber(display_), .events = POLLIN, .revents = 0};
    while (!stop_) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == SelectionRequest) answer(event.xselectionrequest);
      }
      ::poll(&fd, 1, 20);  // wakes up to notice stop_
    }
  }

  void answer(const XSelectionRequestEvent& request) {
    const Atom property = request.property != None ? request.property : request.target;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = property;
    if (request.target == targets_) {
      const Atom list[] = {targets_, offered_};
      XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list), 2);
    } else if (request.target == offered_) {
      XChangeProperty(display_, request.requestor, property, offered_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data_.data()),
                      static_cast<int>(data_.size()));
    } else {
      reply.property = None;
    }
    XEvent wrapped{};
    wrapped.xselection = reply;
    XSendEvent(display_, request.requestor, False, NoEventMask, &wrapped);
    XFlush(display_);
  }

  std::string data_;
  Display* display_ = nullptr;
  Window window_ = 0;
  Atom clipboard_ = 0;
  Atom targets_ = 0;
  Atom offered_ = 0;
  bool owns_ = false;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

class QtPasteboardTest : public kelvo::testing::QtAppSuite<QGuiApplication> {
 protected:
  // Runs the event loop until the change count differs from `seen` (5 s at most).
  bool changedFrom(std::int64_t seen) {
    const QDeadlineTimer deadline(5000);
    while (pasteboard.changeCount() == seen && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return pasteboard.changeCount() != seen;
  }

  QtPasteboard pasteboard;
};

TEST_F(QtPasteboardTest, OwnWritesAreCountedAndReadBack) {
  const std::int64_t before = pasteboard.changeCount();
  pasteboard.setText("h\xC3\xA9llo \xE2\x9C\x93");
  EXPECT_TRUE(changedFrom(before));
  EXPECT_EQ(pasteboard.text(), "h\xC3\xA9llo \xE2\x9C\x93");

  pasteboard.setText("");
  EXPECT_EQ(pasteboard.text(), "") << "an empty text is written as it is";

  pasteboard.setText("bad \xFF end");
  EXPECT_EQ(pasteboard.text(), "bad \xEF\xBF\xBD end") << "invalid UTF-8 is replaced";
}

TEST_F(QtPasteboardTest, AnotherApplicationsCopyIsSeen) {
  std::int64_t seen = pasteboard.changeCount();
  {
    ForeignOwner editor("UTF8_STRING", "from the editor");
    ASSERT_TRUE(editor.owns());
    ASSERT_TRUE(changedFrom(seen)) << "no change notification for a foreign copy";
    EXPECT_EQ(pasteboard.text(), "from the editor");
    seen = pasteboard.changeCount();
  }
  {
    ForeignOwner viewer("image/png", std::string("\x89PNG\r\n\x1a\n", 8));
    ASSERT_TRUE(viewer.owns());
    ASSERT_TRUE(changedFrom(seen));
    EXPECT_EQ(pasteboard.text(), std::nullopt) << "an image only is no text";
  }
}

}  // namespace
}  // namespace kelvo::platform
