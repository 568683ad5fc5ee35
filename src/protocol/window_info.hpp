#pragma once

#include <string>
#include <tuple>

#include "protocol/json_coding.hpp"

namespace kelvo {

// The bounds of a window in global screen points, origin at the top left.
struct WindowInfoFrame {
  double h = 0;
  double w = 0;
  double x = 0;
  double y = 0;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("h", &WindowInfoFrame::h), json::field("w", &WindowInfoFrame::w),
                      json::field("x", &WindowInfoFrame::x), json::field("y", &WindowInfoFrame::y)};
  }
  friend bool operator==(const WindowInfoFrame&, const WindowInfoFrame&) = default;
};

// One element of the result of "windows.list".
struct WindowInfo {
  bool active = false;
  std::string appName;
  std::string bundleID;
  WindowInfoFrame frame;
  std::string title;

  static constexpr auto jsonFields() {
    return std::tuple{
        json::field("active", &WindowInfo::active), json::field("appName", &WindowInfo::appName),
        json::field("bundleId", &WindowInfo::bundleID), json::field("frame", &WindowInfo::frame),
        json::field("title", &WindowInfo::title)};
  }
  friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

}  // namespace kelvo
