#include "app/working_indicator.hpp"

#include <gtest/gtest.h>

#include "app/agent_state_fixture.hpp"
#include "platform/localization.hpp"
#include "platform/sim/sim_screens.hpp"
#include "recording/recording_state.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;

class WorkingIndicatorTest : public testing::AgentStateTest {
 protected:
  struct Panel final : WorkingIndicatorPanel {
    Panel(int& live, WorkingIndicatorController& controller, int& redraws) : live(live) {
      ++live;
      redrawn = controller.badgeChanged.connect([&redraws] { ++redraws; });
    }
    ~Panel() override { --live; }
    int& live;
    boost::signals2::scoped_connection redrawn;
  };

  WorkingIndicatorController& controller() {
    if (!controller_) {
      controller_ =
          std::make_unique<WorkingIndicatorController>(WorkingIndicatorController::Services{
              agent(), recording, screens,
              [this](const platform::ScreenInfo& screen, WorkingIndicatorController& c) {
                madeOn.push_back(screen.displayId);
                return std::make_unique<Panel>(live, c, redraws);
              }});
    }
    return *controller_;
  }
  void work() {
    agent().markWorking();
    settle();
  }
  void stop() {
    advance(4s);  // the working flag falls 3 s after the last act
  }

  ~WorkingIndicatorTest() override { controller_.reset(); }

  platform::SimScreens screens;
  RecordingState recording;
  std::vector<std::uint32_t> madeOn;
  int live = 0;
  int redraws = 0;
  std::unique_ptr<WorkingIndicatorController> controller_;
};

TEST(WorkingIndicatorBadge, NamesTheHolderAndTheRecording) {
  struct Case {
    std::optional<std::string> holder;
    bool recording;
    std::string text;
  };
  const Case cases[] = {
      {std::nullopt, false, L("indicator.badge")},
      {std::nullopt, true, L("indicator.badgeRecording")},
      {"Claude", false, L("indicator.badgeAgent", "Claude")},
      {"Claude", true, L("indicator.badgeAgentRecording", "Claude")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WorkingIndicatorController::badgeText(c.holder, c.recording), c.text);
  }
  EXPECT_EQ(L("indicator.badgeAgent", "Claude"), "Claude is working");
  EXPECT_NE(L("indicator.badgeRecording"), L("indicator.badge"));
}

TEST_F(WorkingIndicatorTest, ShownWhileWorkingOnTheFirstScreenOfThatMoment) {
  screens.setScreens({{.width = 1920, .height = 1080, .displayId = 1},
                      {.x = 1920, .width = 1280, .height = 800, .displayId = 2}});
  work();  // already working when it starts: shown at once
  controller().start();
  EXPECT_EQ(live, 1);
  work();  // true again: no second panel
  EXPECT_EQ(madeOn.size(), 1u);
  stop();
  EXPECT_EQ(live, 0);

  screens.setScreens({{.width = 1280, .height = 800, .displayId = 2}});
  work();
  EXPECT_EQ(live, 1);
  EXPECT_EQ(madeOn, (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(WorkingIndicatorTest, WithoutAScreenNothingIsShownUntilTheNextStart) {
  screens.setScreens({});
  controller().start();
  work();
  EXPECT_EQ(live, 0);
  stop();
  screens.setScreens({{.width = 800, .height = 600, .displayId = 3}});
  work();
  EXPECT_EQ(live, 1);
}

TEST_F(WorkingIndicatorTest, BadgeFollowsTheHolderAndRecordingWithoutRebuilding) {
  screens.setScreens({{.width = 800, .height = 600, .displayId = 3}});
  controller().start();
  work();
  EXPECT_EQ(controller().badge(), L("indicator.badge"));
  ComputerAgents agents;
  agents.waiting.push_back({.ref = "w", .name = "Waiter"});  // waiting does not hold control
  agent().setLiveAgents(agents);
  EXPECT_EQ(controller().badge(), L("indicator.badge"));
  agents.holder = ComputerAgent{.ref = "a", .name = "Claude"};
  agent().setLiveAgents(agents);
  EXPECT_EQ(controller().badge(), L("indicator.badgeAgent", "Claude"));
  recording.setRecording(true);
  EXPECT_EQ(controller().badge(), L("indicator.badgeAgentRecording", "Claude"));
  EXPECT_GE(redraws, 3);
  EXPECT_EQ(madeOn.size(), 1u);
}

}  // namespace
}  // namespace kelvo
