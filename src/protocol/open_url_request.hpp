#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include <boost/json/object.hpp>

#include "protocol/json_coding.hpp"

namespace kelvo {

// The params of "urls.open" as the schema gives them, read and written strictly: "url" is
// required. The handler does not read through it: it reads OpenUrlParams below.
struct OpenURLRequest {
  std::string url{};

  static constexpr auto jsonFields() {
    return std::tuple{json::field("url", &OpenURLRequest::url)};
  }
  friend bool operator==(const OpenURLRequest&, const OpenURLRequest&) = default;
};

// The params of "urls.open" as the handler reads them. Differs from OpenURLRequest: "url" must
// also be usable as an address (not empty, no NUL), and "confirmationTimeoutMs", which the model
// does not have, is read as well.
struct OpenUrlParams {
  static constexpr std::int64_t kDefaultConfirmationTimeoutMs = 60000;

  std::string url{};
  // How long the owner has to answer, when asked; not an integer counts as absent.
  std::int64_t confirmationTimeoutMs = kDefaultConfirmationTimeoutMs;

  // Throws InvalidRequest unless "url" is a non-empty string without NUL (an argument vector
  // cannot carry it).
  static OpenUrlParams read(const boost::json::object& params);
  friend bool operator==(const OpenUrlParams&, const OpenUrlParams&) = default;
};

}  // namespace kelvo
