#pragma once

#include <string>
#include <tuple>

#include "protocol/json_coding.hpp"

namespace kelvo {

// The result of "clipboard.get" and the params of "clipboard.set".
struct ClipboardText {
  std::string text;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("text", &ClipboardText::text)};
  }
  friend bool operator==(const ClipboardText&, const ClipboardText&) = default;
};

}  // namespace kelvo
