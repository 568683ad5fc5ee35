#include "app/welcome_presenter.hpp"

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "app/agent_state_fixture.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;

class WelcomePresenterTest : public testing::AgentStateTest {
 protected:
  WelcomePresenter& presenter() {
    if (!presenter_) {
      presenter_ = std::make_unique<WelcomePresenter>(WelcomePresenter::Services{
          .settings = *settings,
          .continuous = time.continuous(),
          .main = io.get_executor(),
          .permissions = [this] { return permissions; },
          .hasConnections = [this] { return linked; },
          .open = [this] { ++opened; },
      });
    }
    return *presenter_;
  }
  std::optional<bool> storedSeen() const { return settings->getBool(WelcomePresenter::kSeenKey); }

  Permissions permissions{.accessibility = false, .screenRecording = false};
  bool linked = false;
  int opened = 0;
  std::unique_ptr<WelcomePresenter> presenter_;
};

TEST_F(WelcomePresenterTest, OpensOnlyWhileSomethingIsMissingAndStoresTheFlagOnASetUpComputer) {
  struct Case {
    const char* name;
    std::optional<bool> seenBefore;
    bool accessibility, screen, linked;
    bool opens;
    std::optional<bool> seenAfter;
  };
  const Case cases[] = {
      {"first launch, nothing granted", std::nullopt, false, false, false, true, std::nullopt},
      {"permissions granted, no connection", std::nullopt, true, true, false, true, std::nullopt},
      {"linked, accessibility missing", std::nullopt, false, true, true, true, std::nullopt},
      {"linked, screen missing", std::nullopt, true, false, true, true, std::nullopt},
      {"set up: stores the flag instead", std::nullopt, true, true, true, false, true},
      {"seen before, nothing granted", true, false, false, false, false, true},
      {"flag stored false counts as unseen", false, false, false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings->remove(WelcomePresenter::kSeenKey);
    if (c.seenBefore) settings->setBool(WelcomePresenter::kSeenKey, *c.seenBefore);
    presenter_.reset();
    opened = 0;
    permissions = {.accessibility = c.accessibility, .screenRecording = c.screen};
    linked = c.linked;

    presenter().showIfNeeded();
    EXPECT_EQ(opened, c.opens ? 1 : 0);
    EXPECT_EQ(storedSeen(), c.seenAfter);
  }
}

TEST_F(WelcomePresenterTest, ActsOncePerLaunchWhateverChangesAfterwards) {
  settings->setBool(WelcomePresenter::kSeenKey, true);
  presenter().showIfNeeded();
  EXPECT_TRUE(presenter().checked());
  // The owner closing the window is the only other writer; a later call never opens it again.
  settings->setBool(WelcomePresenter::kSeenKey, false);
  presenter().showIfNeeded();
  EXPECT_EQ(opened, 0);

  presenter_.reset();  // the next launch
  presenter().showIfNeeded();
  presenter().showIfNeeded();
  EXPECT_EQ(opened, 1);
}

TEST_F(WelcomePresenterTest, StartWaitsOneSecondOnTheContinuousClock) {
  presenter().start();
  settle();
  advance(999ms);
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(presenter().checked());
  advance(1ms);
  EXPECT_EQ(opened, 1);
}

TEST_F(WelcomePresenterTest, APresenterGoneBeforeTheDelayOpensNothing) {
  // Gone before its wait began, and gone while waiting.
  presenter().start();
  presenter_.reset();
  settle();
  advance(5s);
  presenter().start();
  settle();
  advance(500ms);
  presenter_.reset();
  advance(5s);
  EXPECT_EQ(opened, 0);
}

TEST_F(WelcomePresenterTest, MarkSeenStoresTheFlag) {
  presenter().markSeen();
  EXPECT_EQ(storedSeen(), true);
  EXPECT_TRUE(presenter().seen());
}

}  // namespace
}  // namespace kelvo
