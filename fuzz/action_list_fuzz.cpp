// Outside JSON through the "actions.perform" readers: the lenient action-list parser that runs,
// and the strict Action model beside it. Nothing may crash, hang or leak; the only refusal the
// parser may raise is InvalidRequest, and a list it accepts has one action per element.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "desktop/input_action.hpp"
#include "protocol/action_model.hpp"
#include "protocol/json_coding.hpp"
#include "protocol/json_model.hpp"
#include "protocol/json_value.hpp"
#include "protocol/request_params.hpp"

using namespace kelvo;

namespace {

// A bare array stands for the "actions" value itself; an object for the whole params.
void parseActions(const boost::json::value& document) {
  try {
    if (const auto* params = document.if_object()) {
      const ActionsParams request = ActionsParams::read(*params);
      if (request.actions.size() != params->at("actions").as_array().size()) std::abort();
      if (request.expectBundleId && request.expectBundleId->empty()) std::abort();
    } else {
      const std::vector<InputAction> actions = InputAction::parseList(document);
      if (actions.size() != document.as_array().size()) std::abort();
    }
  } catch (const protocol::InvalidRequest&) {
  }
}

// Whatever the strict model reads must be written and read back to the same value.
void roundTripModels(const boost::json::value& document) {
  const boost::json::value* actions = &document;
  if (const auto* params = document.if_object()) {
    actions = params->if_contains("actions");
    if (actions == nullptr) return;
  }
  std::vector<Action> models;
  try {
    models = json::fromJson<std::vector<Action>>(*actions);
  } catch (const json::ReadError&) {
    return;
  }
  const std::string written = json::jsonData(models);
  if (json::decode<std::vector<Action>>(written) != models) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = json::parse(bytes);
  if (!parsed) return 0;
  parseActions(*parsed);
  roundTripModels(*parsed);
  return 0;
}
