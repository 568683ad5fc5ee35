#pragma once

#include <cstdint>
#include <string>

#include <boost/json/object.hpp>

namespace kelvo {

// The params of "urls.open".
struct OpenURLRequest {
  static constexpr std::int64_t kDefaultConfirmationTimeoutMs = 60000;

  std::string url{};
  // How long the owner has to answer, when asked; not an integer counts as absent.
  std::int64_t confirmationTimeoutMs = kDefaultConfirmationTimeoutMs;

  // Throws InvalidRequest unless "url" is a non-empty string without NUL (an argument vector
  // cannot carry it).
  static OpenURLRequest read(const boost::json::object& params);
  friend bool operator==(const OpenURLRequest&, const OpenURLRequest&) = default;
};

}  // namespace kelvo
