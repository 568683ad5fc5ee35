#pragma once

#include <string>
#include <tuple>

#include <boost/json/object.hpp>

#include "protocol/json_coding.hpp"

namespace kelvo {

// The result of "clipboard.get" and the params of "clipboard.set" as the schema gives them, read
// and written strictly. The "clipboard.set" handler reads ClipboardSetParams below.
struct ClipboardText {
  std::string text{};

  static constexpr auto jsonFields() {
    return std::tuple{json::field("text", &ClipboardText::text)};
  }
  friend bool operator==(const ClipboardText&, const ClipboardText&) = default;
};

// The params of "clipboard.set" as the handler reads them: the keys of ClipboardText, with the
// handler's refusal.
struct ClipboardSetParams {
  std::string text{};

  // Throws InvalidRequest unless "text" is a string.
  static ClipboardSetParams read(const boost::json::object& params);
  friend bool operator==(const ClipboardSetParams&, const ClipboardSetParams&) = default;
};

}  // namespace kelvo
