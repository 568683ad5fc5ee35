// The program's windows drop the presses and keys it posted for agents and take the owner's.
#include "ui/posted_input_filter.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QWindow>

#include "platform/virtual_clock.hpp"
#include "ui_fixture.hpp"

namespace kelvo {
namespace {

using Button = platform::InputEvents::Button;

class PostedInputFilterTest : public ::testing::Test {
 protected:
  PostedInputFilterTest() {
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
  PostedInputFilter filter{record};
  QPushButton allow{"Allow"};
  int clicks = 0;
};

TEST_F(PostedInputFilterTest, APostedPressNeverPressesAButtonAndTheOwnersDoes) {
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

// A key the program posted for an agent (its time and code on the display) reaches neither the
// window's shortcuts (the window takes its shortcut override, so no shortcut acts on it) nor its
// controls, nor does its release; the owner's key, at another time, or another key at that time,
// reaches both.
TEST_F(PostedInputFilterTest, APostedKeyNeverReachesTheWindowAndTheOwnersDoes) {
  allow.activateWindow();
  allow.setFocus();
  constexpr quint32 kSpace = 65;  // X keycodes
  constexpr quint32 kReturn = 36;
  // Space as the display delivers it to the window: first to its shortcuts, then the key itself,
  // then its release (which clicks a focused button). True when the shortcut override was taken.
  const auto space = [&](quint32 code, std::uint32_t stamp) {
    QWindow* window = allow.windowHandle();
    const auto send = [&](QEvent::Type type) {
      QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, code, 0, 0, QStringLiteral(" "));
      event.setTimestamp(stamp);
      event.ignore();
      QCoreApplication::sendEvent(window, &event);
      return event.isAccepted();
    };
    const bool overridden = send(QEvent::ShortcutOverride);
    send(QEvent::KeyPress);
    send(QEvent::KeyRelease);
    return overridden;
  };
  record.noteKey(kSpace, 3000);
  EXPECT_TRUE(space(kSpace, 3000)) << "a shortcut could act on the program's own key";
  EXPECT_EQ(clicks, 0) << "the program's own Space pressed its button";

  EXPECT_FALSE(space(kSpace, 3001));
  EXPECT_EQ(clicks, 1) << "the owner's Space a moment later did not press it";
  record.noteKey(kReturn, 4000);
  EXPECT_FALSE(space(kSpace, 4000));
  EXPECT_EQ(clicks, 2) << "the owner's Space at the time of a posted Return did not press it";
  // Each posted key is known once: the same stamp again is the owner's.
  EXPECT_FALSE(space(kSpace, 3000));
  EXPECT_EQ(clicks, 3);
}

}  // namespace
}  // namespace kelvo
