#include "protocol/machine_status.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "protocol/api_error.hpp"
#include "protocol/availability.hpp"
#include "protocol/delivery_options.hpp"
#include "protocol/display_info.hpp"
#include "protocol/error_code.hpp"
#include "protocol/model_checks.hpp"
#include "protocol/permissions.hpp"

namespace kelvo {
namespace {

using namespace testing::models;

TEST(MachineStatusTest, PermissionsReadStrictlyAndWriteBothKeys) {
  EXPECT_EQ(decode<Permissions>(R"({"accessibility": false, "screenRecording": true, "x": 1})"),
            (Permissions{false, true}));
  EXPECT_EQ(keysOf(jsonData(Permissions{false, false})),
            (std::set<std::string>{"accessibility", "screenRecording"}));
  expectReadFailure<Permissions>(R"({"accessibility": true})", Kind::keyNotFound,
                                 "screenRecording");
  expectReadFailure<Permissions>(R"({"accessibility": null, "screenRecording": false})",
                                 Kind::valueNotFound, "accessibility");
  expectReadFailure<Permissions>(R"({"accessibility": 1, "screenRecording": false})",
                                 Kind::typeMismatch, "accessibility");
}

TEST(MachineStatusTest, AvailabilityReadsOnlyItsFourTexts) {
  testing::expectVocabulary<Availability>(4, "asleep", "screen_locked");
  EXPECT_EQ(decode<Availability>(R"("no_gui_session")"), Availability::noGUISession);
  for (const char* text : {R"("NO_GUI_SESSION")", R"("unknown")", R"("")"}) {
    expectReadFailure<Availability>(text, Kind::dataCorrupted, "");
  }
  expectReadFailure<Availability>("1", Kind::typeMismatch, "");
  // "unknown" belongs to the service's record of a machine only.
  EXPECT_EQ(decode<ReportedAvailability>(R"("unknown")"), ReportedAvailability::unknown);
  testing::expectVocabulary<ReportedAvailability>(5, "asleep", "unknown");
  testing::expectVocabulary<MachineOS>(3, "linux", "windows");
  testing::expectVocabulary<WhenUnavailable>(2, "fail", "queue");
}

TEST(MachineStatusTest, ErrorCodeHasTheTwentyEightCodesInOrder) {
  constexpr std::string_view expected[] = {"agent_paused",
                                           "app_not_frontmost",
                                           "app_update_required",
                                           "confirmation_timeout",
                                           "denied_by_user",
                                           "kelvo_ui_protected",
                                           "forbidden",
                                           "hidden_app_active",
                                           "internal_error",
                                           "invalid_request",
                                           "lease_not_active",
                                           "link_session_expired",
                                           "machine_already_linked_to_other_user",
                                           "machine_busy",
                                           "machine_offline",
                                           "machine_paused",
                                           "machine_unavailable",
                                           "not_found",
                                           "payment_required",
                                           "permission_missing",
                                           "rate_limited",
                                           "recording_not_shared",
                                           "recordings_unavailable",
                                           "scope_denied",
                                           "snapshot_expired",
                                           "stale_view",
                                           "timeout",
                                           "unauthorized"};
  testing::expectVocabulary<ErrorCode>(28, "agent_paused", "unauthorized");
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(json::rawValue(static_cast<ErrorCode>(i)), expected[i]) << i;
  }
  EXPECT_EQ(static_cast<int>(ErrorCode::kelvoUIProtected), 5);
  EXPECT_EQ(json::fromRawValue<ErrorCode>("Scope_denied"), std::nullopt);
}

TEST(MachineStatusTest, DisplayInfoNumbers) {
  EXPECT_EQ(
      decode<DisplayInfo>(
          R"({"displayId": 69733378, "heightPoints": 900, "scaleFactor": 2, "widthPoints": 1440})"),
      (DisplayInfo{69733378, 900, 2.0, 1440}));
  expectReadFailure<DisplayInfo>(
      R"({"displayId": 1.5, "heightPoints": 900, "scaleFactor": 2, "widthPoints": 1440})",
      Kind::dataCorrupted, "displayId");
  // Beyond the signed 64-bit range: refused, never wrapped.
  expectReadFailure<DisplayInfo>(
      R"({"displayId": 9223372036854775808, "heightPoints": 1, "scaleFactor": 1,)"
      R"( "widthPoints": 1})",
      Kind::dataCorrupted, "displayId");
  expectReadFailure<DisplayClass>(
      R"({"displayId": 1, "heightPoints": 1, "scaleFactor": "2", "widthPoints": 1})",
      Kind::typeMismatch, "scaleFactor");
}

TEST(MachineStatusTest, MachineStatusOptionalKeysAndNestedFailures) {
  const char* minimal =
      R"({"availability": "unknown", "hiddenAppCount": 0, "online": true, "os": "macos",)"
      R"( "paused": false, "permissions": {"accessibility": true, "screenRecording": true}})";
  const MachineStatus status = decode<MachineStatus>(minimal);
  EXPECT_EQ(status.availability, ReportedAvailability::unknown);
  EXPECT_FALSE(status.display || status.appVersion || status.lastSeenAt || status.macosVersion);
  EXPECT_EQ(keysOf(jsonData(status)),
            (std::set<std::string>{"availability", "hiddenAppCount", "online", "os", "paused",
                                   "permissions"}));
  expectRoundTrip(json::with(status, json::set(&MachineStatus::appVersion, "1.2.0"),
                             json::set(&MachineStatus::display, DisplayClass{7, 900, 2.0, 1440}),
                             json::set(&MachineStatus::lastSeenAt, "2024-05-01T12:00:00Z"),
                             json::set(&MachineStatus::macosVersion, "14.4.1")));

  struct Case {
    std::string_view replace;
    std::string_view with;
    Kind kind;
    std::string_view path;
  };
  const Case cases[] = {
      {R"("os": "macos")", R"("os": "beos")", Kind::dataCorrupted, "os"},
      {R"("availability": "unknown")", R"("availability": "Ready")", Kind::dataCorrupted,
       "availability"},
      {R"("screenRecording": true)", R"("screenRecording": null)", Kind::valueNotFound,
       "permissions.screenRecording"},
      {R"("online": true, )", R"("display": {"displayId": 1}, "online": true, )", Kind::keyNotFound,
       "display.heightPoints"},
      {R"("hiddenAppCount": 0)", R"("hiddenAppCount": 1e300)", Kind::dataCorrupted,
       "hiddenAppCount"},
  };
  for (const Case& c : cases) {
    std::string text = minimal;
    text.replace(text.find(c.replace), c.replace.size(), c.with);
    expectReadFailure<MachineStatus>(text, c.kind, c.path);
  }
}

TEST(MachineStatusTest, DeliveryOptionsAreAllOptional) {
  const DeliveryOptions none = decode<DeliveryOptions>("{}");
  EXPECT_EQ(none, DeliveryOptions{});
  EXPECT_EQ(jsonData(none), "{}");
  expectRoundTrip(DeliveryOptions{60000, 3600, WhenUnavailable::queue});
  EXPECT_EQ(keysOf(jsonData(DeliveryOptions{60000, std::nullopt, std::nullopt})),
            (std::set<std::string>{"confirmationTimeoutMs"}));
  expectReadFailure<DeliveryOptions>(R"({"whenUnavailable": "Queue"})", Kind::dataCorrupted,
                                     "whenUnavailable");
}

TEST(MachineStatusTest, APIErrorReadsTheRestErrorBody) {
  const APIError error =
      decode<APIError>(R"({"error": {"code": "not_found", "message": "x", "request_id": "r"}})");
  EXPECT_EQ(error.error.code, ErrorCode::notFound);
  EXPECT_EQ(error.error.details, std::nullopt);
  EXPECT_EQ(error.error.requestID, "r");
  EXPECT_EQ(keysOf(jsonData(error.error)),
            (std::set<std::string>{"code", "message", "request_id"}));

  const APIError detailed = decode<APIError>(
      R"({"error": {"code": "rate_limited", "details": {"retryAfter": 3, "why": [null, "x"]},)"
      R"( "message": "slow down", "request_id": "r2"}})");
  expectRoundTrip(detailed);

  expectReadFailure<APIError>(
      R"({"error": {"code": "not_found", "message": "x", "requestId": "r"}})", Kind::keyNotFound,
      "error.request_id");
  expectReadFailure<APIError>(R"({"error": {"code": "teapot", "message": "x", "request_id": "r"}})",
                              Kind::dataCorrupted, "error.code");
  expectReadFailure<APIError>(R"({"error": {"code": "not_found", "request_id": "r"}})",
                              Kind::keyNotFound, "error.message");
}

}  // namespace
}  // namespace kelvo
