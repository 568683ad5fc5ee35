#include "protocol/agents_update.hpp"

#include "protocol/json_model.hpp"
#include "protocol/json_value.hpp"

namespace kelvo {

std::optional<AgentsUpdate> decodeAgentsUpdate(const boost::json::object& params) {
  try {
    return json::decode<AgentsUpdate>(json::serialize(params));
  } catch (const json::WriteError&) {
    return std::nullopt;
  } catch (const json::ReadError&) {
    return std::nullopt;
  }
}

}  // namespace kelvo
