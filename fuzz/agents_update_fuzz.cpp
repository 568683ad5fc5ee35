// Outside bytes as the params of "agents.update" through the strict decoding of the live-agents
// update. Nothing may crash, hang or leak; an update that decodes is written again and decodes
// to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/agents_update.hpp"
#include "protocol/json_model.hpp"
#include "protocol/json_value.hpp"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = json::parse(bytes);
  if (!parsed || !parsed->is_object()) return 0;

  const auto update = decodeAgentsUpdate(parsed->get_object());
  if (!update) return 0;
  const std::string written = json::jsonData(*update);
  auto again = json::parse(written);
  if (!again || !again->is_object()) std::abort();
  const auto reread = decodeAgentsUpdate(again->get_object());
  if (!reread || !(*reread == *update)) std::abort();
  return 0;
}
