#pragma once

#include <string>
#include <tuple>

#include "protocol/json_coding.hpp"

namespace kelvo {

// The params of "urls.open".
struct OpenURLRequest {
  std::string url;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("url", &OpenURLRequest::url)};
  }
  friend bool operator==(const OpenURLRequest&, const OpenURLRequest&) = default;
};

}  // namespace kelvo
