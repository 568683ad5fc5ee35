#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "app/agent_cursor_overlay.hpp"
#include "app/agent_cursor_wording.hpp"
#include "app/agent_state_fixture.hpp"
#include "platform/hop.hpp"
#include "platform/localization.hpp"
#include "platform/sim/sim_screens.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using Point = AgentCursorPresenting::Point;

class AgentCursorTest : public testing::AgentStateTest {
 protected:
  struct CountedPanel final : AgentCursorPanel {
    explicit CountedPanel(int& live) : live(live) { ++live; }
    ~CountedPanel() override { --live; }
    int& live;
  };

  AgentCursorOverlay& overlay() {
    if (!overlay_) {
      overlay_ = std::make_unique<AgentCursorOverlay>(
          AgentCursorOverlay::Services{agent(), screens, time.monotonic(), io.get_executor(),
                                       [this](const platform::ScreenInfo&, AgentCursorModel&) {
                                         ++panelsMade;
                                         return std::make_unique<CountedPanel>(livePanels);
                                       }});
    }
    return *overlay_;
  }
  AgentCursorModel& model() { return overlay().model(); }
  platform::Duration now() { return time.monotonic().now(); }

  // Starts approach() and returns how long the caller stayed suspended, once it resumed.
  platform::Duration approach(Point point) {
    const platform::Duration start = now();
    std::optional<platform::Duration> resumed;
    platform::spawn(io.get_executor(), [&]() -> platform::Task<void> {
      co_await overlay().approach(point);
      resumed = now();
    });
    settle();
    while (!resumed) advance(1ms);
    return *resumed - start;
  }

  ~AgentCursorTest() override { overlay_.reset(); }

  platform::SimScreens screens;
  int panelsMade = 0;
  int livePanels = 0;
  std::unique_ptr<AgentCursorOverlay> overlay_;
};

TEST(AgentCursorWordingTest, LabelsHaveEnglishTexts) {
  for (const char* key : {"cursor.agent", "cursor.typing", "cursor.scrolling"}) {
    EXPECT_NE(L(key), key) << key << " is missing from the English string table";
  }
}

TEST_F(AgentCursorTest, FirstApproachFadesInAtTheTargetThenGlidesAtClampedSpeed) {
  EXPECT_EQ(approach({100, 100}), 120ms);
  EXPECT_EQ(livePanels, 1);
  EXPECT_TRUE(model().visible());
  EXPECT_EQ(model().drawnPosition(now()), (Point{100, 100}));  // placed, not flown in
  EXPECT_EQ(model().name(), L("cursor.agent"));

  struct Case {
    Point to;
    platform::Duration glide;
  };
  // 1200 points: 0.5 s clamped to 0.24; 48: 0.02 clamped to 0.06; 360: 0.15.
  for (const Case& c :
       {Case{{1300, 100}, 240ms}, Case{{1300, 148}, 60ms}, Case{{1300, 508}, 150ms}}) {
    EXPECT_EQ(approach(c.to), c.glide) << c.to.x << "," << c.to.y;
  }
  EXPECT_EQ(panelsMade, 1);
}

TEST_F(AgentCursorTest, GlideDistanceIsMeasuredFromTheLastTargetAndNamesTheHolder) {
  approach({0, 0});
  agent().setLiveAgents(ComputerAgents{.holder = ComputerAgent{.ref = "r1", .name = "Ada"}});
  platform::spawn(io.get_executor(), [&]() -> platform::Task<void> {
    co_await overlay().approach({1200, 0});
  });
  settle();
  advance(10ms);  // mid-glide
  const auto drawn = model().drawnPosition(now());
  ASSERT_TRUE(drawn);
  EXPECT_GT(drawn->x, 0);
  EXPECT_LT(drawn->x, 1200);
  EXPECT_EQ(model().name(), "Ada");
  // 48 points from the target (not from the drawn tip): the shortest glide.
  EXPECT_EQ(approach({1248, 0}), 60ms);
}

TEST_F(AgentCursorTest, ClicksAddStaggeredRingsClampedToOneToThree) {
  approach({10, 10});
  struct Case {
    std::int64_t count;
    std::size_t rings;
  };
  for (const Case& c : {Case{2, 2}, Case{0, 1}, Case{-4, 1}, Case{7, 3}}) {
    overlay().clicked({10, 10}, c.count);
    settle();
    EXPECT_EQ(model().ripples().size(), 1u) << c.count;  // the first at once, expanding
    EXPECT_TRUE(model().ripples().front().expanded);
    advance(120ms * (static_cast<int>(c.rings) - 1));
    EXPECT_EQ(model().ripples().size(), c.rings) << c.count;
    advance(2s);
    EXPECT_TRUE(model().ripples().empty()) << c.count;
  }
}

TEST_F(AgentCursorTest, RingIsRemovedFiftyFiveHundredthsAfterItWasAdded) {
  approach({10, 10});
  overlay().clicked({5, 5}, 1);
  settle();
  advance(549ms);
  EXPECT_EQ(model().ripples().size(), 1u);
  advance(1ms);
  EXPECT_TRUE(model().ripples().empty());
}

TEST_F(AgentCursorTest, ChordWording) {
  struct Case {
    std::vector<std::string> keys;
    std::string label;
  };
  const Case cases[] = {
      {{"cmd", "shift", "4"}, "\u2318\u21E74"},
      {{"Cmd", "c"}, "\u2318C"},
      {{"f5"}, "F5"},
      {{"fn", "f"}, "fn F"},
      {{}, ""},
      {{"ESC", "Return", "space", "left"}, "\u238B\u21A9\u2423\u2190"},
  };
  for (const auto& c : cases) EXPECT_EQ(AgentCursorWording::chord(c.keys), c.label);
}

TEST_F(AgentCursorTest, TypingAndChordsLabelOnlyAShownPointerForOnePointFourSeconds) {
  overlay().typed(5);
  overlay().pressed({"cmd", "c"});
  settle();
  EXPECT_FALSE(model().activity());
  EXPECT_EQ(livePanels, 0);

  approach({50, 50});
  overlay().typed(5);
  settle();
  EXPECT_EQ(model().activity(), L("cursor.typing"));
  advance(1s);
  overlay().scrolled({1, 1});  // replaces the line, with its own full 1.4 s
  settle();
  EXPECT_EQ(model().activity(), L("cursor.scrolling"));
  advance(1399ms);
  EXPECT_EQ(model().activity(), L("cursor.scrolling"));
  advance(1ms);
  EXPECT_FALSE(model().activity());

  overlay().pressed({"cmd", "c"});
  settle();
  EXPECT_EQ(model().activity(), "\u2318C");
}

TEST_F(AgentCursorTest, FadesThreeSecondsAfterTheLastActAndRemovesThePanel) {
  approach({50, 50});
  advance(2s);
  overlay().clicked({50, 50}, 1);  // restarts the countdown
  settle();
  advance(3s - 1ms);
  EXPECT_TRUE(model().visible());
  advance(1ms);
  EXPECT_FALSE(model().visible());  // fading
  EXPECT_EQ(livePanels, 1);
  advance(349ms);
  EXPECT_EQ(livePanels, 1);
  advance(1ms);
  EXPECT_EQ(livePanels, 0);
  EXPECT_FALSE(model().position());

  approach({60, 60});  // a new panel, faded in at the target
  EXPECT_EQ(panelsMade, 2);
  EXPECT_TRUE(model().visible());
}

TEST_F(AgentCursorTest, AnActDuringTheFadeKeepsThePanelButNotTheVisibility) {
  approach({50, 50});
  advance(3s + 100ms);
  ASSERT_FALSE(model().visible());
  overlay().scrolled({0, 0});
  settle();
  advance(1s);
  EXPECT_EQ(livePanels, 1);
  EXPECT_FALSE(model().visible());
  EXPECT_EQ(model().position(), (Point{50, 50}));
  EXPECT_EQ(approach({80, 80}), 120ms);  // fades in again at the new target
  EXPECT_TRUE(model().visible());
}

TEST_F(AgentCursorTest, DragAnimatesAtLeastATenthAndDelaysTheFadeByItsLength) {
  struct Case {
    std::int64_t durationMs;
    platform::Duration fadesAfter;
  };
  for (const Case& c : {Case{50, 3050ms}, Case{2000, 5000ms}}) {
    approach({0, 0});
    const platform::Duration start = now();
    overlay().dragged({0, 0}, {100, 0}, c.durationMs);
    settle();
    advance(std::max<platform::Duration>(100ms, std::chrono::milliseconds(c.durationMs)) - 1ms);
    EXPECT_LT(model().drawnPosition(now())->x, 100) << c.durationMs;
    advance(1ms);
    EXPECT_EQ(model().drawnPosition(now())->x, 100) << c.durationMs;
    while (model().visible()) advance(1ms);
    EXPECT_EQ(now() - start, c.fadesAfter) << c.durationMs;
    advance(1s);
  }
}

TEST_F(AgentCursorTest, ExtremeDragDurationsNeitherOverflowNorHideAtOnce) {
  approach({0, 0});
  overlay().dragged({0, 0}, {10, 10}, std::numeric_limits<std::int64_t>::max());
  settle();
  advance(1h);
  EXPECT_TRUE(model().visible());
  overlay().dragged({0, 0}, {10, 10}, std::numeric_limits<std::int64_t>::min());
  settle();
  advance(3s - 1ms);
  EXPECT_TRUE(model().visible());
  advance(1ms);
  EXPECT_FALSE(model().visible());
}

TEST_F(AgentCursorTest, SettingOffShowsNothingAndApproachReturnsAtOnce) {
  agent().setShowAgentCursor(false);
  int changes = 0;
  model().changed.connect([&] { ++changes; });
  EXPECT_EQ(approach({10, 10}), 0ms);
  overlay().clicked({10, 10}, 2);
  overlay().dragged({0, 0}, {5, 5}, 500);
  overlay().scrolled({1, 1});
  overlay().typed(3);
  overlay().pressed({"cmd"});
  settle();
  advance(10s);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(panelsMade, 0);
  EXPECT_FALSE(model().position());
}

TEST_F(AgentCursorTest, NoScreenMakesNoPanelButTheModelStillMoves) {
  screens.setScreens({});
  approach({10, 10});
  EXPECT_EQ(panelsMade, 0);
  EXPECT_TRUE(model().visible());
  screens.setScreens({platform::kSimMainScreen});
  approach({20, 20});
  EXPECT_EQ(panelsMade, 1);
}

}  // namespace
}  // namespace kelvo
