#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "protocol/error_code.hpp"
#include "protocol/json_any.hpp"
#include "protocol/json_coding.hpp"

namespace kelvo {

// The failure inside the body of a failed REST call. Strict: a code outside ErrorCode fails the
// whole body, although the application's own readers of REST failures take any code text.
struct APIErrorError {
  ErrorCode code = ErrorCode::internalError;
  std::optional<std::map<std::string, json::JSONAny>> details;
  std::string message;
  std::string requestID;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("code", &APIErrorError::code),
                      json::field("details", &APIErrorError::details),
                      json::field("message", &APIErrorError::message),
                      json::field("request_id", &APIErrorError::requestID)};
  }
  friend bool operator==(const APIErrorError&, const APIErrorError&) = default;
};

// The body of a failed REST call.
struct APIError {
  APIErrorError error;

  static constexpr auto jsonFields() { return std::tuple{json::field("error", &APIError::error)}; }
  friend bool operator==(const APIError&, const APIError&) = default;
};

}  // namespace kelvo
