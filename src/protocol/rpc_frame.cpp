#include "protocol/rpc_frame.hpp"

#include <utility>

#include "protocol/json_value.hpp"

namespace kelvo {

namespace {

constexpr std::string_view kInternalErrorCode = "internal_error";
constexpr std::string_view kInternalErrorMessage = "Internal error";

}  // namespace

std::optional<RpcFrame> readRequestFrame(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::nullopt;
  boost::json::object* object = parsed->if_object();
  if (object == nullptr) return std::nullopt;

  const boost::json::value* id = object->if_contains("id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  const boost::json::value* method = object->if_contains("method");
  if (method == nullptr || !method->is_string()) return std::nullopt;

  RpcFrame frame;
  frame.id = std::string(id->get_string());
  frame.method = std::string(method->get_string());
  if (const boost::json::value* connectionId = object->if_contains("connectionId");
      connectionId != nullptr && connectionId->is_string()) {
    frame.connectionId = std::string(connectionId->get_string());
  }
  if (boost::json::value* params = object->if_contains("params");
      params != nullptr && params->is_object()) {
    frame.params = std::move(params->get_object());
  }
  if (const boost::json::value* agent = object->if_contains("agent");
      agent != nullptr && agent->is_object()) {
    if (const boost::json::value* name = agent->get_object().if_contains("name");
        name != nullptr && name->is_string()) {
      frame.agentName = std::string(name->get_string());
    }
  }
  return frame;
}

RpcReply successReply(std::string_view id, boost::json::value result) {
  RpcReply reply;
  reply.payload["id"] = id;
  reply.payload["result"] = std::move(result);
  return reply;
}

RpcReply errorReply(std::string_view id, std::string_view code, std::string_view message,
                    const std::optional<std::map<std::string, std::string>>& details) {
  boost::json::object error;
  error["code"] = code;
  error["message"] = message;
  if (details) {
    boost::json::object texts;
    for (const auto& [key, value] : *details) texts[key] = value;
    error["details"] = std::move(texts);
  }
  RpcReply reply;
  reply.payload["id"] = id;
  reply.payload["error"] = std::move(error);
  return reply;
}

RpcReply internalErrorReply(std::string_view id) {
  return errorReply(id, kInternalErrorCode, kInternalErrorMessage);
}

std::optional<std::string> frameText(const boost::json::object& frame) {
  try {
    return json::serialize(frame);
  } catch (const json::WriteError&) {
    return std::nullopt;
  }
}

std::optional<std::string> replyFrame(const RpcReply& reply) {
  if (auto text = frameText(reply.payload)) return text;
  const boost::json::value* id = reply.payload.if_contains("id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  return frameText(internalErrorReply(id->get_string()).payload);
}

std::optional<std::string> eventFrame(MachineEventType event,
                                      std::optional<std::string_view> connectionId,
                                      const boost::json::object& data) {
  boost::json::object frame;
  frame["event"] = json::rawValue(event);
  frame["data"] = data;
  if (connectionId) frame["connectionId"] = *connectionId;
  return frameText(frame);
}

}  // namespace kelvo
