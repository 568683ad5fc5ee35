#include "service/gateway_connection_state.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "platform/localization.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using State = GatewayConnectionState;

TEST(GatewayConnectionStateTest, RetryingStatesAreEqualOnlyWithTheSameReasonAndTime) {
  const base::WallTime at = base::WallTime{} + 100s;
  EXPECT_EQ(State::retrying("down", at), State::retrying("down", at));
  EXPECT_NE(State::retrying("down", at), State::retrying("down", at + 1ns));
  EXPECT_NE(State::retrying("down", at), State::retrying("Down", at));
  EXPECT_NE(State::retrying("", base::WallTime{}), State::notLinked());
  EXPECT_EQ(State::connected(), State::connected());
  EXPECT_NE(State::tokenRejected(), State::updateRequired());
}

TEST(GatewayConnectionStateTest, TitlesAndDetailsComeFromTheirKeys) {
  struct Case {
    State state;
    const char* title;
    std::optional<std::string> detailKey;
  };
  for (const Case& c : std::vector<Case>{
           {State::notLinked(), "gateway.notLinked", "gateway.notLinked.detail"},
           {State::connecting(), "gateway.connecting", std::nullopt},
           {State::connected(), "gateway.connected", std::nullopt},
           {State::tokenRejected(), "gateway.tokenRejected", "gateway.tokenRejected.detail"},
           {State::updateRequired(), "gateway.updateRequired", "gateway.updateRequired.detail"},
           {State::keyringNotAnswering(), "gateway.keyringNotAnswering",
            "gateway.keyringNotAnswering.detail"},
       }) {
    EXPECT_EQ(c.state.title(), L(c.title));
    EXPECT_NE(c.state.title(), c.title) << "no text for " << c.title;
    EXPECT_EQ(c.state.detail(), c.detailKey ? std::optional(L(*c.detailKey)) : std::nullopt);
  }
}

TEST(GatewayConnectionStateTest, RetryingDetailNamesTheReasonAndTheLocalTimeOfTheNextAttempt) {
  const char* saved = getenv("TZ");
  const std::optional<std::string> previous =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // 2025-01-01 12:34:56.789 UTC is 13:34:56 in Berlin.
  const base::WallTime at = base::WallTime{} + 1'735'734'896s + 789ms;
  EXPECT_EQ(localClockTime(at), "13:34:56");
  const State state = State::retrying("Network down", at);
  EXPECT_EQ(state.title(), L("gateway.retrying"));
  EXPECT_EQ(state.detail(), L("gateway.retrying.detail", "Network down", "13:34:56"));
  EXPECT_NE(state.detail()->find("Network down"), std::string::npos);
  if (previous) {
    setenv("TZ", previous->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace kelvo
