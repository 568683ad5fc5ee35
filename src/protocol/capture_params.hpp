#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/json/object.hpp>

#include "protocol/screenshot_model.hpp"
#include "protocol/ui_tree_model.hpp"

// How the "screenshot" and "ui.tree" handlers read their params: key by key, never refusing.
// A key that is absent or of the wrong JSON type takes its default; unknown keys are ignored.
namespace kelvo {

struct ScreenshotParams {
  // "png" gives PNG; any other text, or none, gives JPEG.
  ScreenshotRequestFormat format = ScreenshotRequestFormat::jpeg;
  // JPEG quality in percent, passed on without a range check.
  std::int64_t quality = 80;
  // Widest image wanted in pixels, passed on unchanged; nothing means no limit.
  std::optional<std::int64_t> maxWidth;

  // "response" is not read: the image always comes back as Base64 text.
  static ScreenshotParams read(const boost::json::object& params);
  friend bool operator==(const ScreenshotParams&, const ScreenshotParams&) = default;
};

struct UiTreeParams {
  // "all_windows" and "menu_bar" select those scopes; any other text, or none, the frontmost.
  UITreeScope scope = UITreeScope::frontmost;
  bool interactiveOnly = true;
  // The answer carries the compact text only when "format" is exactly "compact" or absent.
  bool compact = true;

  static UiTreeParams read(const boost::json::object& params);
  friend bool operator==(const UiTreeParams&, const UiTreeParams&) = default;
};

}  // namespace kelvo
