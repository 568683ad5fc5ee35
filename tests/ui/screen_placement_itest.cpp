// A window kept on a netbook's screen (1024x600) on the real desktop: a move the program did not
// ask for that leaves the window partly outside (the window manager's late answer to an earlier
// place, or its own placing) is no move of the owner's, and the window is fitted inside the area
// again. A move while the owner's own press on the window's title bar is held is the owner's drag:
// the program's centring keeps it, until the window is shown anew; a button held elsewhere drags
// nothing.
#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <memory>
#include <utility>

#include "platform/agent_input_record.hpp"
#include "platform/linux/x11/ewmh_workspace.hpp"
#include "platform/system_clocks.hpp"
#include "support/screen_of_size.hpp"
#include "ui/desktop_ui_test.hpp"
#include "ui/screen_placement.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kelvo::testing {
namespace {

// The client area of the top-level window `id` by the X server's account, once the window
// manager has handled what was asked of it before.
QRect serverGeometry(unsigned long id) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  XSync(display, False);
  XWindowAttributes attributes{};
  int x = 0, y = 0;
  Window child = 0;
  QRect place;
  if (XGetWindowAttributes(display, id, &attributes) != 0 &&
      XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &x, &y, &child) != 0) {
    place = QRect(x, y, attributes.width, attributes.height);
  }
  XCloseDisplay(display);
  return place;
}

// The owner's hand: the pointer moved to `at`, with the left button held if it was pressed.
void pointerTo(QPoint at) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
}
// The owner's left button, pressed or let go where the pointer is.
void pressButton(bool down) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
}

// Qt's events for `span`, as the program's loop handles them meanwhile.
void runQtFor(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until)
    QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Another client's move of the window, which the window manager carries out as its own.
void moveFromOutside(unsigned long id, QPoint to) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XMoveWindow(display, id, to.x(), to.y());
  XSync(display, False);
  XCloseDisplay(display);
}

class ScreenPlacementTest : public DesktopUiTest {
 protected:
  // Once the window manager has framed the window and its place has stopped changing.
  static bool settled(QWidget& window) {
    const bool framed = waitForQt([&] {
      return window.testAttribute(Qt::WA_Mapped) && window.frameGeometry() != window.geometry();
    });
    QRect last;
    waitForQt([&] {
      const QRect now = serverGeometry(window.winId());
      return std::exchange(last, now) == now;
    });
    return framed;
  }

  // A window of `height` moved to the centre of the screen's area by the program.
  void grow(int height) {
    window->setFixedSize(440, height);
    centreOnScreen(*window);
  }

  void SetUp() override { askFramesOf(&workspace, &agents); }
  void TearDown() override {
    window.reset();
    askFramesOf(nullptr);
  }

  ScreenOfSize netbook{1024, 600};
  platform::SystemClocks clocks;
  platform::AgentInputRecord agents{clocks.monotonic()};
  platform::EwmhWorkspace workspace;  // tells whether the owner's press holds the window
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
};

TEST_F(ScreenPlacementTest, AMoveThatLeavesTheWindowPartlyOutsideIsFittedInside) {
  ASSERT_TRUE(netbook.ok()) << "the X server cannot show a smaller screen";
  keepOnScreen(*window);
  window->setFixedSize(440, 102);
  window->winId();
  centreOnScreen(*window);
  window->show();
  ASSERT_TRUE(settled(*window));
  const QPoint first = serverGeometry(window->winId()).topLeft();

  grow(470);
  ASSERT_TRUE(settled(*window));
  const QRect last = serverGeometry(window->winId());
  ASSERT_NE(last.topLeft(), first);
  // Back at the first place the window would reach below the screen's edge.
  ASSERT_GT(first.y() + last.height(), window->screen()->availableGeometry().bottom());

  moveFromOutside(window->winId(), first);
  ASSERT_TRUE(settled(*window));
  EXPECT_TRUE(window->screen()->availableGeometry().contains(window->frameGeometry()))
      << "left partly below the screen";
}

TEST_F(ScreenPlacementTest, TheOwnersDragIsKeptUntilTheWindowIsShownAnew) {
  ASSERT_TRUE(netbook.ok()) << "the X server cannot show a smaller screen";
  keepOnScreen(*window);
  window->setFixedSize(440, 300);
  window->winId();
  centreOnScreen(*window);
  window->show();
  ASSERT_TRUE(settled(*window));

  // The owner drags the window by its title bar toward the screen's left edge.
  const QRect frame = window->frameGeometry();
  const QPoint grip(frame.center().x(), (frame.top() + window->geometry().top()) / 2);
  const QPoint by(40 - frame.left(), -60);
  pointerTo(grip);
  pressButton(true);
  for (int step = 1; step <= 10; ++step) {
    pointerTo(grip + by * step / 10);
    runQtFor(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(settled(*window));
  const QPoint owners = serverGeometry(window->winId()).topLeft();
  EXPECT_LT(owners.x(), 100) << "not dragged";
  pressButton(false);
  ASSERT_TRUE(settled(*window));
  grow(320);
  ASSERT_TRUE(settled(*window));
  EXPECT_EQ(serverGeometry(window->winId()).topLeft(), owners) << "centred again";

  // Shown again, it is the program's to place. Framed before, it may keep the frame Qt read then.
  window->hide();
  ASSERT_TRUE(waitForQt([&] { return !window->testAttribute(Qt::WA_Mapped); }));
  centreOnScreen(*window);
  window->show();
  ASSERT_TRUE(waitForQt([&] { return window->testAttribute(Qt::WA_Mapped); }));
  (void)settled(*window);
  EXPECT_NE(serverGeometry(window->winId()).topLeft(), owners);
}

}  // namespace
}  // namespace kelvo::testing
