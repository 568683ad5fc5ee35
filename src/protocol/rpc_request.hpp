#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "protocol/json_any.hpp"
#include "protocol/json_coding.hpp"
#include "protocol/rpc_method.hpp"

namespace kelvo {

// The remote agent named in a request.
struct Agent {
  std::string name;
  std::string ref;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("name", &Agent::name), json::field("ref", &Agent::ref)};
  }
  friend bool operator==(const Agent&, const Agent&) = default;
};

// The strict model of one request frame. Running code reads request frames leniently with
// readRequestFrame() (rpc_frame.hpp) instead.
struct RPCRequest {
  std::optional<Agent> agent;
  std::optional<std::string> connectionID;
  std::string id;
  RPCMethod method = RPCMethod::hello;
  std::optional<json::JSONAny> params;

  static constexpr auto jsonFields() {
    return std::tuple{
        json::field("agent", &RPCRequest::agent),
        json::field("connectionId", &RPCRequest::connectionID), json::field("id", &RPCRequest::id),
        json::field("method", &RPCRequest::method), json::field("params", &RPCRequest::params)};
  }
  friend bool operator==(const RPCRequest&, const RPCRequest&) = default;
};

}  // namespace kelvo
