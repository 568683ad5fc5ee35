// The program's windows drop the presses it posted for agents and take the owner's.
#include "ui/posted_press_filter.hpp"

#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>

#include "platform/virtual_clock.hpp"
#include "ui_fixture.hpp"

namespace kelvo {
namespace {

using Button = platform::InputEvents::Button;

class PostedPressFilterTest : public ::testing::Test {
 protected:
  PostedPressFilterTest() {
    allow.setGeometry(100, 100, 120, 40);
    allow.show();
    QObject::connect(&allow, &QPushButton::clicked, [this] { ++clicks; });
  }

  // A press and its release of `button` at `global` as the display delivers them to the window,
  // with a double click after the press when `twice`.
  void click(QPointF global, Qt::MouseButton button = Qt::LeftButton, bool twice = false) {
    QWindow* window = allow.windowHandle();
    const QPointF local = window->mapFromGlobal(global.toPoint());
    const auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
      QMouseEvent event(type, local, local, global, button, held, Qt::NoModifier);
      QCoreApplication::sendEvent(window, &event);
    };
    send(QEvent::MouseButtonPress, button);
    if (twice) send(QEvent::MouseButtonDblClick, button);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
  }
  QPointF centre() const { return allow.mapToGlobal(allow.rect().center()); }
  base::Point pointOf(QPointF at) const { return {at.x(), at.y()}; }

  QApplication& app = testing::qtApp();  // before any Qt object
  platform::VirtualTime time;
  platform::AgentInputRecord record{time.monotonic()};
  PostedPressFilter filter{record};
  QPushButton allow{"Allow"};
  int clicks = 0;
};

TEST_F(PostedPressFilterTest, APostedPressNeverPressesAButtonAndTheOwnersDoes) {
  record.notePress(pointOf(centre()), Button::left);
  click(centre());
  EXPECT_EQ(clicks, 0) << "the program's own press reached its button";

  click(centre());
  EXPECT_EQ(clicks, 1) << "the owner's click at the same place right after";

  // Posted elsewhere, or with another button: the owner's click here is the owner's.
  record.notePress({600, 600}, Button::left);
  record.notePress(pointOf(centre()), Button::right);
  click(centre());
  EXPECT_EQ(clicks, 2);

  // A posted double click: neither press, nor the double click, nor a release gets through.
  record.notePress(pointOf(centre()), Button::left);
  record.notePress(pointOf(centre()), Button::left);
  click(centre());
  click(centre(), Qt::LeftButton, /*twice=*/true);
  EXPECT_EQ(clicks, 2);

  // A posted press that no window received in time is forgotten.
  record.notePress(pointOf(centre()), Button::left);
  time.advance(platform::AgentInputRecord::kPressSeenWithin);
  click(centre());
  EXPECT_EQ(clicks, 3);
}

}  // namespace
}  // namespace kelvo
