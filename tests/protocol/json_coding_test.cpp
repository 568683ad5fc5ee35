#include "protocol/json_coding.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "protocol/json_model.hpp"
#include "protocol/test_models.hpp"

namespace kelvo::json {
namespace {

using testing::Availability;
using testing::Display;
using testing::Drag;
using testing::Permissions;
using testing::Status;
using Kind = ReadError::Kind;

// Reads `text` as T and returns the failure; fails the test when reading succeeds.
template <class T>
ReadError readFailure(std::string_view text) {
  try {
    decode<T>(text);
  } catch (const ReadError& error) {
    return error;
  }
  ADD_FAILURE() << "reading succeeded: " << text;
  return ReadError(Kind::dataCorrupted, {}, "");
}

TEST(JsonCodingTest, RecordModelReadsRequiredKeysAndIgnoresUnknownOnes) {
  EXPECT_EQ(decode<Permissions>(R"({"accessibility": true, "screenRecording": false, "extra": 1})"),
            (Permissions{true, false}));
  EXPECT_EQ(decode<Permissions>(R"({"accessibility": false, "screenRecording": true})"),
            (Permissions{false, true}));
}

TEST(JsonCodingTest, RecordModelFailuresNameKindAndPath) {
  struct Case {
    const char* json;
    Kind kind;
    std::string path;
  };
  const Case cases[] = {
      {R"({"accessibility": true})", Kind::keyNotFound, "screenRecording"},
      {R"({"accessibility": null, "screenRecording": false})", Kind::valueNotFound,
       "accessibility"},
      {R"({"accessibility": 1, "screenRecording": false})", Kind::typeMismatch, "accessibility"},
      {R"({"accessibility": true, "screenRecording": "false"})", Kind::typeMismatch,
       "screenRecording"},
      {R"([true, false])", Kind::typeMismatch, ""},
      {R"(null)", Kind::valueNotFound, ""},
      // The first failure in declaration order is the one reported.
      {R"({"screenRecording": 0})", Kind::keyNotFound, "accessibility"},
  };
  for (const Case& c : cases) {
    const ReadError error = readFailure<Permissions>(c.json);
    EXPECT_EQ(error.kind(), c.kind) << c.json;
    EXPECT_EQ(pathString(error.path()), c.path) << c.json;
  }
}

TEST(JsonCodingTest, ScalarFieldsFollowTheirJsonForms) {
  // Each document is a Display; the column says what "displayId" (integer) or "scaleFactor"
  // (floating) reads as.
  struct Case {
    const char* json;
    std::optional<Display> expected;  // nothing: reading fails with `kind`
    Kind kind = Kind::dataCorrupted;
  };
  const auto display = [](std::int64_t id, double scale) { return Display{id, 1, scale, 1}; };
  const Case cases[] = {
      {R"({"displayId": 1, "heightPoints": 1, "scaleFactor": 2, "widthPoints": 1})",
       display(1, 2.0)},
      {R"({"displayId": 2.0, "heightPoints": 1, "scaleFactor": 1.5, "widthPoints": 1})",
       display(2, 1.5)},
      {R"({"displayId": 1e3, "heightPoints": 1, "scaleFactor": 1, "widthPoints": 1})",
       display(1000, 1.0)},
      {R"({"displayId": -9223372036854775808, "heightPoints": 1, "scaleFactor": 1,
           "widthPoints": 1})",
       display(std::numeric_limits<std::int64_t>::min(), 1.0)},
      {R"({"displayId": 1.5, "heightPoints": 1, "scaleFactor": 1, "widthPoints": 1})", std::nullopt,
       Kind::dataCorrupted},
      {R"({"displayId": 9223372036854775808, "heightPoints": 1, "scaleFactor": 1,
           "widthPoints": 1})",
       std::nullopt, Kind::dataCorrupted},
      {R"({"displayId": 1e300, "heightPoints": 1, "scaleFactor": 1, "widthPoints": 1})",
       std::nullopt, Kind::dataCorrupted},
      {R"({"displayId": "1", "heightPoints": 1, "scaleFactor": 1, "widthPoints": 1})", std::nullopt,
       Kind::typeMismatch},
      {R"({"displayId": true, "heightPoints": 1, "scaleFactor": 1, "widthPoints": 1})",
       std::nullopt, Kind::typeMismatch},
      {R"({"displayId": 1, "heightPoints": 1, "scaleFactor": "2", "widthPoints": 1})", std::nullopt,
       Kind::typeMismatch},
      {R"({"displayId": 1, "heightPoints": 1, "scaleFactor": false, "widthPoints": 1})",
       std::nullopt, Kind::typeMismatch},
  };
  for (const Case& c : cases) {
    if (c.expected) {
      EXPECT_EQ(decode<Display>(c.json), *c.expected) << c.json;
    } else {
      EXPECT_EQ(readFailure<Display>(c.json).kind(), c.kind) << c.json;
    }
  }
}

TEST(JsonCodingTest, OptionalFieldsGivenNullOrAbsentHoldNothingAndAreLeftOut) {
  const Status status = decode<Status>(
      R"({"appVersion": null, "availability": "ready", "details": null, "display": null,
          "permissions": {"accessibility": true, "screenRecording": true}, "tags": []})");
  EXPECT_EQ(status.appVersion, std::nullopt);
  EXPECT_EQ(status.details, std::nullopt);
  EXPECT_EQ(status.display, std::nullopt);
  EXPECT_EQ(status.history, std::nullopt);
  EXPECT_EQ(jsonData(status), R"({"availability":"ready","permissions":{"accessibility":true,)"
                              R"("screenRecording":true},"tags":[]})");
}

TEST(JsonCodingTest, EveryFieldKindRoundTrips) {
  const std::string text =
      R"({"appVersion":"1.2","availability":"no_gui_session","details":{"n":[1,2.5,null]},)"
      R"("display":{"displayId":7,"heightPoints":900,"scaleFactor":2,"widthPoints":1440},)"
      R"("history":["asleep","screen_locked"],"permissions":{"accessibility":false,)"
      R"("screenRecording":true},"previous":"asleep","tags":["a","b"]})";
  const Status status = decode<Status>(text);
  EXPECT_EQ(status.availability, Availability::noGUISession);
  EXPECT_EQ(status.display->scaleFactor, 2.0);
  EXPECT_EQ(status.history, (std::vector{Availability::asleep, Availability::screenLocked}));
  EXPECT_EQ(status.tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(decode<Status>(jsonData(status)), status);
  EXPECT_EQ(jsonData(status), text);  // members are written in table order
}

TEST(JsonCodingTest, EnumerationsMatchRawValuesExactlyEverywhere) {
  const std::string head =
      R"({"permissions": {"accessibility": true, "screenRecording": true}, "tags": [], )";
  struct Case {
    std::string members;
    std::string path;
  };
  const Case cases[] = {
      {R"("availability": "No_Gui_Session")", "availability"},
      {R"("availability": "unknown")", "availability"},
      {R"("availability": "ready", "previous": "READY")", "previous"},
      {R"("availability": "ready", "history": ["ready", "awake"])", "history[1]"},
  };
  for (const Case& c : cases) {
    const ReadError error = readFailure<Status>(head + c.members + "}");
    EXPECT_EQ(error.kind(), Kind::dataCorrupted) << c.members;
    EXPECT_EQ(pathString(error.path()), c.path) << c.members;
  }
  EXPECT_EQ(readFailure<Status>(head + R"("availability": 1})").kind(), Kind::typeMismatch);
  EXPECT_EQ(fromRawValue<Availability>("screen_locked"), Availability::screenLocked);
  EXPECT_EQ(fromRawValue<Availability>("Screen_locked"), std::nullopt);
  EXPECT_EQ(rawValue(Availability::noGUISession), "no_gui_session");
}

TEST(JsonCodingTest, NestedFailuresCarryTheFullPath) {
  const std::string json =
      R"({"availability": "ready", "tags": ["a", 2],
          "permissions": {"accessibility": true, "screenRecording": true}})";
  const ReadError tagError = readFailure<Status>(json);
  EXPECT_EQ(tagError.kind(), Kind::typeMismatch);
  EXPECT_EQ(pathString(tagError.path()), "tags[1]");

  const ReadError displayError = readFailure<std::vector<Status>>(
      R"([{"availability": "ready", "tags": [], "display": {"displayId": 1},
           "permissions": {"accessibility": true, "screenRecording": true}}])");
  EXPECT_EQ(displayError.kind(), Kind::keyNotFound);
  EXPECT_EQ(pathString(displayError.path()), "[0].display.heightPoints");

  const ReadError nullElement = readFailure<std::vector<std::string>>(R"(["a", null])");
  EXPECT_EQ(nullElement.kind(), Kind::valueNotFound);
  EXPECT_EQ(pathString(nullElement.path()), "[1]");
}

TEST(JsonCodingTest, ModelsWithTheirOwnReadAndWriteWorkLikeTabledOnes) {
  const Drag drag = decode<Drag>(R"({"x": 1, "y": 2.5, "durationMs": 300})");
  EXPECT_EQ(drag, (Drag{1.0, 2.5, 300}));
  EXPECT_EQ(jsonData(Drag{1.0, 2.5, std::nullopt}), R"({"x":1,"y":2.5})");
  EXPECT_EQ(pathString(readFailure<std::vector<Drag>>(R"([{"x": 1}])").path()), "[0].y");
}

TEST(JsonCodingTest, NonFiniteDoublesAreNeverWritten) {
  for (const double bad : {std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), std::nan("")}) {
    try {
      jsonData(std::vector<Drag>{{0, 0, {}}, {1, bad, {}}});
      ADD_FAILURE() << "written: " << bad;
    } catch (const WriteError& error) {
      EXPECT_EQ(pathString(error.path()), "[1].y");
    }
  }
}

}  // namespace
}  // namespace kelvo::json
