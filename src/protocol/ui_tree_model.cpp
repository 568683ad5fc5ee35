#include "protocol/ui_tree_model.hpp"

#include "protocol/request_params.hpp"

namespace kelvo {

UITreeParams UITreeParams::read(const boost::json::object& params) {
  namespace param = protocol::param;
  UITreeParams request{.format = UITreeRequestFormat::compact,
                       .interactiveOnly = param::boolean(params, "interactiveOnly").value_or(true),
                       .scope = UITreeScope::frontmost};
  if (const auto scope = param::string(params, "scope")) {
    request.scope = json::fromRawValue<UITreeScope>(*scope).value_or(UITreeScope::frontmost);
  }
  const std::string_view compact = json::rawValue(UITreeRequestFormat::compact);
  if (param::string(params, "format").value_or(compact) != compact) {
    request.format = UITreeRequestFormat::json;
  }
  return request;
}

}  // namespace kelvo
