#include "protocol/capture_params.hpp"

#include "protocol/request_params.hpp"

namespace kelvo {

ScreenshotParams ScreenshotParams::read(const boost::json::object& params) {
  ScreenshotParams result;
  if (protocol::param::string(params, "format") == json::rawValue(ScreenshotRequestFormat::png)) {
    result.format = ScreenshotRequestFormat::png;
  }
  result.quality = protocol::param::integer(params, "quality").value_or(80);
  result.maxWidth = protocol::param::integer(params, "maxWidth");
  return result;
}

UiTreeParams UiTreeParams::read(const boost::json::object& params) {
  UiTreeParams result;
  if (const auto scope = protocol::param::string(params, "scope")) {
    result.scope = json::fromRawValue<UITreeScope>(*scope).value_or(UITreeScope::frontmost);
  }
  result.interactiveOnly = protocol::param::boolean(params, "interactiveOnly").value_or(true);
  const std::string_view compact = json::rawValue(UITreeRequestFormat::compact);
  result.compact = protocol::param::string(params, "format").value_or(compact) == compact;
  return result;
}

}  // namespace kelvo
