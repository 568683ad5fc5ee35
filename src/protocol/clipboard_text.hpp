#pragma once

#include <string>
#include <tuple>

#include <boost/json/object.hpp>

#include "protocol/json_coding.hpp"

namespace kelvo {

// The result of "clipboard.get" and the params of "clipboard.set".
struct ClipboardText {
  std::string text{};

  // Throws InvalidRequest unless "text" is a string.
  static ClipboardText read(const boost::json::object& params);
  static constexpr auto jsonFields() {
    return std::tuple{json::field("text", &ClipboardText::text)};
  }
  friend bool operator==(const ClipboardText&, const ClipboardText&) = default;
};

}  // namespace kelvo
