#include "protocol/app_models.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "protocol/request_params.hpp"

namespace kelvo {
namespace {

std::optional<std::string> nonEmpty(const boost::json::object& params, std::string_view key) {
  auto text = protocol::param::string(params, key);
  if (!text || text->empty()) return std::nullopt;
  return std::string(*text);
}

}  // namespace

AppParams AppParams::read(const boost::json::object& params) {
  return {.bundleID = nonEmpty(params, "bundleId"), .name = nonEmpty(params, "name")};
}

}  // namespace kelvo
