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
  const QImage plain = MenuBarIcon::trayImage(State::idle, false, 1.0);
  const QImage recording = MenuBarIcon::trayImage(State::idle, true, 1.0);
  EXPECT_EQ(plain.size(), QSize(18, 18));
  EXPECT_EQ(recording.size(), QSize(26, 18));
  // The dot spans x 20..26 and y 6..12 inside its light edge; nothing lies between it and the
  // mark (a gap of under a point, seen at four pixels a point).
  EXPECT_TRUE(inked(recording, 23, 9));
  EXPECT_FALSE(inked(recording, 23, 3));
  EXPECT_FALSE(inked(recording, 23, 15));
  const QImage large = MenuBarIcon::trayImage(State::idle, true, 4.0);
  EXPECT_FALSE(inked(large, 18.2 * 4, 9 * 4));
}

TEST_F(MenuBarIconTest, PausedDrawsAsIdleAndWorkingAddsTheDotInsideTheMark) {
  for (bool recording : {false, true}) {
    const QImage idle = MenuBarIcon::trayImage(State::idle, recording, 2.0);
    EXPECT_EQ(MenuBarIcon::trayImage(State::paused, recording, 2.0), idle);
    const QImage working = MenuBarIcon::trayImage(State::working, recording, 2.0);
    EXPECT_NE(working, idle);
    // The working dot is centred at 47.5 % of the width and 75 % of the height of the mark.
    const double mark = 18 - 2 * MenuBarIcon::kEdge;
    const double x = MenuBarIcon::kEdge + 0.475 * mark, y = MenuBarIcon::kEdge + 0.75 * mark;
    EXPECT_TRUE(inked(working, 2 * x, 2 * y));
    EXPECT_NE(working.pixel(int(2 * x), int(2 * y)), idle.pixel(int(2 * x), int(2 * y)));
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
