#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "protocol/machine_event.hpp"

// Frames on the socket as running code reads and writes them: lenient reading of request
// frames, and writing of replies, events and heartbeats. Every outgoing frame goes through
// json::serialize (compact, member order not significant); a frame that cannot be written is
// refused as a whole, never sent in part.
namespace kelvo {

// One received request.
struct RpcFrame {
  std::string id;
  std::string method;  // any text; names the router does not serve are its business
  std::optional<std::string> connectionId;
  boost::json::object params;  // empty when the frame had none, or a value that is no object
  std::optional<std::string> agentName;

  friend bool operator==(const RpcFrame&, const RpcFrame&) = default;
};

// Reads the text of one received text frame. Nothing when the frame is to be dropped without
// a reply: the text is not one JSON document (invalid UTF-8, nesting deeper than
// json::kMaxDepth and numbers beyond a double included), the top level is not an object, or
// "id" or "method" is absent or not a string. Otherwise "connectionId" is taken when it is a
// string, "params" when it is an object, and "agent"."name" when "agent" is an object holding a
// string "name"; anything else counts as absent. Every other key is ignored.
std::optional<RpcFrame> readRequestFrame(std::string_view text);

// The reply object for one request: {"id", "result"} or {"id", "error"}, sent unchanged.
struct RpcReply {
  boost::json::object payload;

  friend bool operator==(const RpcReply&, const RpcReply&) = default;
};

// {"id": id, "result": result}.
RpcReply successReply(std::string_view id, boost::json::value result);

// {"id": id, "error": {"code", "message", "details"?}}; "details" is written only when given,
// also when it is empty. Details on the wire are texts only.
RpcReply errorReply(
    std::string_view id, std::string_view code, std::string_view message,
    const std::optional<std::map<std::string, std::string>>& details = std::nullopt);

// The reply for any failure that is not a refusal: code "internal_error", message
// "Internal error", no details.
RpcReply internalErrorReply(std::string_view id);

// The compact JSON text of one outgoing frame; nothing when the object cannot be written (a
// non-finite number, text that is not UTF-8).
std::optional<std::string> frameText(const boost::json::object& frame);

// The text of a reply frame. A reply that cannot be written (a result holding a non-finite
// number or text that is not UTF-8) is answered with internalErrorReply() for the same "id"
// instead, so the request still gets its one answer; nothing only when even that cannot be
// written (no string "id").
std::optional<std::string> replyFrame(const RpcReply& reply);

// The text of an event frame {"event", "data", "connectionId"?}: "connectionId" only when one is
// given. Nothing when the data cannot be written.
std::optional<std::string> eventFrame(MachineEventType event,
                                      std::optional<std::string_view> connectionId,
                                      const boost::json::object& data = {});

}  // namespace kelvo
