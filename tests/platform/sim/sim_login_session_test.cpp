#include "platform/sim/sim_login_session.hpp"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/login_session_printing.hpp"
#include "platform/sim/sim_backend.hpp"

namespace kelvo::platform {
namespace {

using Event = LoginSessionEvent;

TEST(SimLoginSession, StartsReadyAndReportsWhatTheTestSets) {
  SimLoginSession session;
  EXPECT_EQ(session.current(), (LoginSessionRecord{.screenLocked = false, .onConsole = true}));

  session.setRecord(LoginSessionRecord{.screenLocked = true, .onConsole = std::nullopt});
  EXPECT_EQ(session.current(), (LoginSessionRecord{.screenLocked = true, .onConsole = {}}));

  session.setRecord(std::nullopt);
  EXPECT_EQ(session.current(), std::nullopt);
}

TEST(SimLoginSession, FiresEachEventSynchronouslyInOrderWithoutTouchingTheRecord) {
  SimLoginSession session;
  std::vector<Event> seen;
  std::vector<std::optional<LoginSessionRecord>> recordsSeen;
  session.events().connect([&](Event event) {
    seen.push_back(event);
    recordsSeen.push_back(session.current());
  });

  const std::vector<Event> all = {
      Event::willSleep,           Event::didWake,      Event::sessionResignedActive,
      Event::sessionBecameActive, Event::screenLocked, Event::screenUnlocked};
  session.setRecord(LoginSessionRecord{.screenLocked = true, .onConsole = true});
  for (Event event : all) session.fire(event);

  EXPECT_EQ(seen, all);
  for (const auto& record : recordsSeen) {
    EXPECT_EQ(record, (LoginSessionRecord{.screenLocked = true, .onConsole = true}));
  }
}

TEST(SimLoginSession, BackendServesTheScenarioSession) {
  SimScenario scenario;
  scenario.session = std::nullopt;
  SimBackend backend(scenario);
  Backend& base = backend;
  EXPECT_EQ(base.loginSession().current(), std::nullopt);
  backend.loginSession().setRecord(kReadySessionRecord);
  EXPECT_EQ(base.loginSession().current(), kReadySessionRecord);
}

}  // namespace
}  // namespace kelvo::platform
