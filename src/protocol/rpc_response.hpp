#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "protocol/json_any.hpp"
#include "protocol/json_coding.hpp"

namespace kelvo {

// The failure inside a reply. The code is plain text so that any code reads.
struct RPCResponseError {
  std::string code;
  std::optional<std::map<std::string, json::JSONAny>> details;
  std::string message;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("code", &RPCResponseError::code),
                      json::field("details", &RPCResponseError::details),
                      json::field("message", &RPCResponseError::message)};
  }
  friend bool operator==(const RPCResponseError&, const RPCResponseError&) = default;
};

// The strict model of one reply frame. It allows "result" and "error" together or neither;
// running code writes replies with exactly one of them (RpcReply, rpc_frame.hpp).
struct RPCResponse {
  std::optional<RPCResponseError> error;
  std::string id;
  std::optional<json::JSONAny> result;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("error", &RPCResponse::error),
                      json::field("id", &RPCResponse::id),
                      json::field("result", &RPCResponse::result)};
  }
  friend bool operator==(const RPCResponse&, const RPCResponse&) = default;
};

}  // namespace kelvo
