#include "service/gateway_failure.hpp"

#include <gtest/gtest.h>

#include "platform/localization.hpp"

namespace kelvo {
namespace {

TEST(GatewayFailureTest, ClassifiesByStatusCloseCodeAndReason) {
  const std::string lost = "lost";
  const struct {
    std::optional<int> status;
    std::optional<int> closeCode;
    std::optional<std::string_view> reason;
    GatewayFailure expected;
  } cases[] = {
      {401, std::nullopt, std::nullopt, GatewayFailure::tokenRejected()},
      {101, 4401, "app_update_required", GatewayFailure::tokenRejected()},
      {426, std::nullopt, std::nullopt, GatewayFailure::updateRequired()},
      {101, 1008, "client app_update_required!", GatewayFailure::updateRequired()},
      {std::nullopt, std::nullopt, "app_update_required", GatewayFailure::updateRequired()},
      {101, 1000, "APP_UPDATE_REQUIRED", GatewayFailure::transient(lost)},
      {500, std::nullopt, std::nullopt, GatewayFailure::transient(L("gateway.httpStatus", 500))},
      {101, std::nullopt, std::nullopt, GatewayFailure::transient(lost)},
      {std::nullopt, std::nullopt, std::nullopt, GatewayFailure::transient(lost)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GatewayFailure::classify(c.status, c.closeCode, c.reason, lost), c.expected)
        << c.status.value_or(0) << " " << c.closeCode.value_or(0);
  }
  EXPECT_NE(L("gateway.httpStatus", 500).find("500"), std::string::npos);
}

TEST(GatewayFailureTest, RetryDelayDoublesUpToThirtySeconds) {
  const std::pair<std::int64_t, double> cases[] = {
      {std::numeric_limits<std::int64_t>::min(), 1},
      {0, 1},
      {1, 1},
      {2, 2},
      {3, 4},
      {4, 8},
      {5, 16},
      {6, 30},
      {7, 30},
      {std::numeric_limits<std::int64_t>::max(), 30},
  };
  for (const auto& [attempt, seconds] : cases) {
    EXPECT_EQ(GatewayFailure::retryDelay(attempt), seconds) << attempt;
  }
}

}  // namespace
}  // namespace kelvo
