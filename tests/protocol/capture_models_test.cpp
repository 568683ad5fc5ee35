#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "protocol/json_model.hpp"
#include "protocol/json_value.hpp"
#include "protocol/model_checks.hpp"
#include "protocol/screenshot_model.hpp"
#include "protocol/ui_tree_model.hpp"

namespace kelvo {
namespace {

using namespace testing::models;
using json::ReadError;

boost::json::object params(std::string_view text) {
  return testing::objectOf(text);
}

template <class T>
ReadError::Kind readFailure(std::string_view text) {
  return testing::readFailure<T>(text).kind();
}

TEST(CaptureModelsTest, ScreenshotRequestIsStrict) {
  testing::expectVocabulary<Response>(2, "base64", "binary");
  using R = ScreenshotRequest;
  constexpr auto png = ScreenshotRequestFormat::png;
  expectReadCases<R>({
      {R"({"format": "png", "quality": 10, "response": "binary", "maxWidth": 800})",
       R{png, 800, 10, Response::binary}},
      {R"({"format": "jpeg", "quality": -5, "response": "base64", "maxWidth": null, "x": 1})",
       R{ScreenshotRequestFormat::jpeg, std::nullopt, -5, Response::base64}},
      // What the handler takes: every key may be missing or of another type.
      {"{}", std::nullopt, Kind::keyNotFound, "format"},
      {R"({"format": "png", "quality": 10})", std::nullopt, Kind::keyNotFound, "response"},
      {R"({"format": "png", "quality": 10, "response": null})", std::nullopt, Kind::valueNotFound,
       "response"},
      {R"({"format": "gif", "quality": 80, "response": "base64"})", std::nullopt,
       Kind::dataCorrupted, "format"},
      {R"({"format": "PNG", "quality": 80, "response": "base64"})", std::nullopt,
       Kind::dataCorrupted, "format"},
      {R"({"format": "png", "quality": 80, "response": "Base64"})", std::nullopt,
       Kind::dataCorrupted, "response"},
      {R"({"format": "jpeg", "quality": "80", "response": "base64"})", std::nullopt,
       Kind::typeMismatch, "quality"},
      {R"({"format": "jpeg", "quality": 55.5, "response": "base64"})", std::nullopt,
       Kind::dataCorrupted, "quality"},
      {R"({"format": "jpeg", "quality": 80, "response": "base64", "maxWidth": "640"})",
       std::nullopt, Kind::typeMismatch, "maxWidth"},
  });
  EXPECT_EQ(keysOf(jsonData(R{})), (Keys{"format", "quality", "response"}));
}

TEST(CaptureModelsTest, ScreenshotParamsNeverRefuse) {
  struct Case {
    const char* json;
    ScreenshotParams read;
  };
  const Case cases[] = {
      {"{}", {ScreenshotRequestFormat::jpeg, 80, std::nullopt}},
      {R"({"format": "png", "quality": 10})", {ScreenshotRequestFormat::png, 10, std::nullopt}},
      {R"({"format": "PNG", "quality": "90"})", {ScreenshotRequestFormat::jpeg, 80, std::nullopt}},
      {R"({"format": "gif", "quality": 250, "maxWidth": 0, "response": "binary"})",
       {ScreenshotRequestFormat::jpeg, 250, 0}},
      {R"({"format": 1, "quality": 55.5, "maxWidth": "640"})",
       {ScreenshotRequestFormat::jpeg, 80, std::nullopt}},
      {R"({"format": "png", "quality": 10, "response": "binary", "maxWidth": 800})",
       {ScreenshotRequestFormat::png, 10, 800}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScreenshotParams::read(params(c.json)), c.read) << c.json;
  }
}

TEST(CaptureModelsTest, ScreenshotIsWrittenWithAllSevenKeys) {
  const Screenshot shot{.data = "AAAA",
                        .heightPoints = 900,
                        .imageHeight = 450,
                        .imageWidth = 720,
                        .mime = "image/jpeg",
                        .scale = 0.5,
                        .widthPoints = 1440};
  const boost::json::value written = json::toJson(shot);
  EXPECT_EQ(written.as_object().size(), 7u);
  EXPECT_EQ(json::decode<Screenshot>(json::jsonData(shot)), shot);
  EXPECT_THROW(json::jsonData(json::with(shot, json::set(&Screenshot::scale, std::nan("")))),
               json::WriteError);
}

// The capture's picture is written with its bytes in Base64 and its display's size in points.
TEST(CaptureModelsTest, CapturedImageIsWrittenAsTheScreenshotResult) {
  const CapturedImage image{
      .data = {'h', 'i', '!'},
      .mime = "image/png",
      .imageWidth = 720,
      .imageHeight = 450,
      .display = {.displayID = 3, .heightPoints = 900, .scaleFactor = 2, .widthPoints = 1440}};
  EXPECT_EQ(json::decode<Screenshot>(json::serialize(writeScreenshot(image))),
            (Screenshot{.data = "aGkh",
                        .heightPoints = 900,
                        .imageHeight = 450,
                        .imageWidth = 720,
                        .mime = "image/png",
                        .scale = 0.5,
                        .widthPoints = 1440}));
}

TEST(CaptureModelsTest, UiTreeRequestIsStrict) {
  testing::expectVocabulary<UITreeRequestFormat>(2, "compact", "json");
  testing::expectVocabulary<UITreeScope>(3, "all_windows", "menu_bar");
  using R = UITreeRequest;
  expectReadCases<R>({
      {R"({"format": "json", "interactiveOnly": true, "scope": "menu_bar"})",
       R{UITreeRequestFormat::json, true, UITreeScope::menuBar}},
      {R"({"format": "compact", "interactiveOnly": false, "scope": "all_windows", "x": null})",
       R{UITreeRequestFormat::compact, false, UITreeScope::allWindows}},
      // What the handler takes: every key may be missing, and any text stands for a value.
      {"{}", std::nullopt, Kind::keyNotFound, "format"},
      {R"({"format": "json", "scope": "frontmost"})", std::nullopt, Kind::keyNotFound,
       "interactiveOnly"},
      {R"({"format": "json", "interactiveOnly": true, "scope": "window"})", std::nullopt,
       Kind::dataCorrupted, "scope"},
      {R"({"format": "Compact", "interactiveOnly": true, "scope": "frontmost"})", std::nullopt,
       Kind::dataCorrupted, "format"},
      {R"({"format": "json", "interactiveOnly": "true", "scope": "frontmost"})", std::nullopt,
       Kind::typeMismatch, "interactiveOnly"},
      {R"({"format": "json", "interactiveOnly": true, "scope": null})", std::nullopt,
       Kind::valueNotFound, "scope"},
  });
}

TEST(CaptureModelsTest, UiTreeParamsNeverRefuse) {
  constexpr auto compact = UITreeRequestFormat::compact;
  constexpr auto asJson = UITreeRequestFormat::json;
  struct Case {
    const char* json;
    UITreeParams read;
  };
  const Case cases[] = {
      {"{}", {compact, true, UITreeScope::frontmost}},
      {R"({"scope": "all_windows", "interactiveOnly": false, "format": "json"})",
       {asJson, false, UITreeScope::allWindows}},
      {R"({"scope": "menu_bar", "format": "compact"})", {compact, true, UITreeScope::menuBar}},
      {R"({"scope": "Menu_Bar", "interactiveOnly": "false", "format": "Compact"})",
       {asJson, true, UITreeScope::frontmost}},
      {R"({"scope": 1, "interactiveOnly": 0, "format": null})",
       {compact, true, UITreeScope::frontmost}},
      {R"({"format": "json", "interactiveOnly": true, "scope": "window"})",
       {asJson, true, UITreeScope::frontmost}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UITreeParams::read(params(c.json)), c.read) << c.json;
  }
}

TEST(CaptureModelsTest, UiTreeWritesOnlyWhatItHolds) {
  const UITree empty{.snapshotID = "snp_0123ABCD-EF0", .truncated = false};
  const boost::json::value written = json::toJson(empty);
  EXPECT_EQ(written, boost::json::value({{"elements", boost::json::array()},
                                         {"snapshotId", "snp_0123ABCD-EF0"},
                                         {"truncated", false}}));

  const UITree full{.app = AppClass{"org.example.Editor", ""},
                    .compact = "[e0] button (12,0 300x22)",
                    .elements = {ElementElement{.actions = {"AXPress"},
                                                .description = "",
                                                .enabled = true,
                                                .focused = false,
                                                .frame = {22, 300, 12.9, -0.5},
                                                .id = "e0",
                                                .role = "AXButton",
                                                .title = "Send"}},
                    .snapshotID = "snp_0123ABCD-EF0",
                    .truncated = true};
  EXPECT_EQ(json::decode<UITree>(json::jsonData(full)), full);
  EXPECT_EQ(json::toJson(full).at("elements").at(0).as_object().size(), 8u);
}

TEST(CaptureModelsTest, ElementReadingTreatsNullAsAbsentAndIgnoresUnknownKeys) {
  const char* text = R"({"actions": [], "enabled": true, "focused": true, "id": "e4",
      "frame": {"x": 1, "y": 2, "w": 3, "h": 4}, "role": "AXRow", "title": null, "extra": 1})";
  const ElementElement element = json::decode<ElementElement>(text);
  EXPECT_EQ(element.title, std::nullopt);
  EXPECT_EQ(element.frame, (ElementFrame{4, 3, 1, 2}));
  // The standalone shape reads the same object.
  const UIElement standalone = json::decode<UIElement>(text);
  EXPECT_EQ(standalone.frame, (UIElementFrame{4, 3, 1, 2}));
  EXPECT_EQ(json::decode<UITreeApp>(R"({"bundleId": "a", "name": "b"})"), (UITreeApp{"a", "b"}));

  EXPECT_EQ(readFailure<ElementElement>(R"({"actions": [], "enabled": true, "focused": true,
      "id": "e4", "frame": {"x": 1, "y": 2, "w": 3}, "role": "AXRow"})"),
            ReadError::Kind::keyNotFound);
  EXPECT_EQ(readFailure<ElementElement>(R"({"actions": [1], "enabled": true, "focused": true,
      "id": "e4", "frame": {"x": 1, "y": 2, "w": 3, "h": 4}, "role": "AXRow"})"),
            ReadError::Kind::typeMismatch);
  EXPECT_EQ(readFailure<UITree>(R"({"elements": [], "snapshotId": "s", "truncated": false,
      "app": {"bundleId": "a"}})"),
            ReadError::Kind::keyNotFound);
}

}  // namespace
}  // namespace kelvo
