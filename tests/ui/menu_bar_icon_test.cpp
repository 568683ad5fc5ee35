#include "ui/menu_bar_icon.hpp"

#include "ui_fixture.hpp"

namespace kelvo::testing {
namespace {

using MenuBarIconTest = UiTest;
using State = MenuBarIcon::State;

// Opaque at the point (in points, top left origin) of an image drawn at pixel ratio 1.
bool inked(const QImage& image, double x, double y) {
  return qAlpha(image.pixel(int(x), int(y))) > 128;
}

TEST_F(MenuBarIconTest, RecordingWidensTheImageWithADotRightOfTheMark) {
  const QImage plain = MenuBarIcon::image(State::idle, false, Qt::black, 1.0);
  const QImage recording = MenuBarIcon::image(State::idle, true, Qt::black, 1.0);
  EXPECT_EQ(plain.size(), QSize(18, 18));
  EXPECT_EQ(recording.size(), QSize(26, 18));
  // The dot spans x 20..26 and y 6..12; nothing lies between it and the mark.
  EXPECT_TRUE(inked(recording, 23, 9));
  EXPECT_FALSE(inked(recording, 19, 9));
  EXPECT_FALSE(inked(recording, 23, 4));
  EXPECT_FALSE(inked(recording, 23, 14));
  // Mark and dot share the tint.
  const QImage tinted = MenuBarIcon::image(State::idle, true, Qt::red, 1.0);
  EXPECT_EQ(QColor(tinted.pixel(23, 9)).rgb() & 0xffffff, QColor(Qt::red).rgb() & 0xffffff);
}

TEST_F(MenuBarIconTest, PausedDrawsAsIdleAndWorkingAddsTheDotInsideTheMark) {
  for (bool recording : {false, true}) {
    const QImage idle = MenuBarIcon::image(State::idle, recording, Qt::black, 2.0);
    EXPECT_EQ(MenuBarIcon::image(State::paused, recording, Qt::black, 2.0), idle);
    const QImage working = MenuBarIcon::image(State::working, recording, Qt::black, 2.0);
    EXPECT_NE(working, idle);
    // The working dot is centred at 47.5 % of the width and 75 % of the height of the mark.
    EXPECT_TRUE(inked(working, 0.475 * 36, 0.75 * 36));
    EXPECT_FALSE(inked(idle, 0.475 * 36, 0.75 * 36));
  }
}

TEST_F(MenuBarIconTest, StateFollowsPauseThenWork) {
  EXPECT_EQ(MenuBarIcon::state(*state), State::idle);
  state->markWorking();
  EXPECT_EQ(MenuBarIcon::state(*state), State::working);
  state->setPaused(true);
  EXPECT_EQ(MenuBarIcon::state(*state), State::paused);
}

}  // namespace
}  // namespace kelvo::testing
