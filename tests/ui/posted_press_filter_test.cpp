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

  // A press stamped `time` and its release of `button` at the button's centre as the display
  // delivers them to the window, with a double click after the press when `twice`.
  void click(std::uint32_t time, Qt::MouseButton button = Qt::LeftButton, bool twice = false) {
    QWindow* window = allow.windowHandle();
    const QPointF global = allow.mapToGlobal(allow.rect().center());
    const QPointF local = window->mapFromGlobal(global.toPoint());
    const auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
      QMouseEvent event(type, local, local, global, button, held, Qt::NoModifier);
      event.setTimestamp(time);
      QCoreApplication::sendEvent(window, &event);
    };
    send(QEvent::MouseButtonPress, button);
    if (twice) send(QEvent::MouseButtonDblClick, button);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
  }

  QApplication& app = testing::qtApp();  // before any Qt object
  platform::VirtualTime time;
  platform::AgentInputRecord record{time.monotonic()};
  PostedPressFilter filter{record};
  QPushButton allow{"Allow"};
  int clicks = 0;
};

TEST_F(PostedPressFilterTest, APostedPressNeverPressesAButtonAndTheOwnersDoes) {
  record.notePress(Button::left, 1000);
  click(1000);
  EXPECT_EQ(clicks, 0) << "the program's own press reached its button";

  // A press the program posted at this very place that went elsewhere (the panel was not there
  // yet): the owner's click here 1.1 s later is the owner's, and so is one of another button at
  // the posted press's time.
  record.notePress(Button::left, 5000);
  click(6100);
  EXPECT_EQ(clicks, 1);
  record.notePress(Button::right, 7000);
  click(7000);
  EXPECT_EQ(clicks, 2);

  // A posted double click: neither press, nor the double click, nor a release gets through.
  record.notePress(Button::left, 8000);
  record.notePress(Button::left, 8200);
  click(8000);
  click(8200, Qt::LeftButton, /*twice=*/true);
  EXPECT_EQ(clicks, 2);
}

}  // namespace
}  // namespace kelvo
