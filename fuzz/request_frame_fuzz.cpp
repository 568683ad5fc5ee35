// Received text frames through the request-frame reader, and a reply for every frame that
// results. Nothing may crash, hang or leak; a frame read from the wire holds only UTF-8 text and
// finite numbers, so its reply, an error reply and an event are always written, and the reply
// reads back with the same "id".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "protocol/json_value.hpp"
#include "protocol/rpc_frame.hpp"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto frame = readRequestFrame(text);
  if (!frame) return 0;

  const auto reply = replyFrame(successReply(frame->id, frame->params));
  if (!reply) std::abort();
  auto readBack = json::parse(*reply);
  if (!readBack || !readBack->is_object()) std::abort();
  const auto& object = readBack->get_object();
  const boost::json::value* id = object.if_contains("id");
  if (id == nullptr || !id->is_string() || id->get_string() != frame->id) std::abort();
  if (!object.contains("result") || object.contains("error")) std::abort();

  std::map<std::string, std::string> details{{"method", frame->method}};
  if (frame->agentName) details.emplace("agent", *frame->agentName);
  if (!replyFrame(errorReply(frame->id, "invalid_request", "Invalid request", details))) {
    std::abort();
  }
  if (!eventFrame(MachineEventType::queuedCommandsACK, frame->connectionId, frame->params)) {
    std::abort();
  }
  return 0;
}
