// The readers of the small requests' params.
#include "protocol/app_models.hpp"
#include "protocol/clipboard_text.hpp"
#include "protocol/open_url_request.hpp"
#include "protocol/request_params.hpp"

namespace kelvo {

namespace {

namespace param = protocol::param;

std::optional<std::string> nonEmpty(const boost::json::object& params, std::string_view key) {
  auto text = param::string(params, key);
  if (!text || text->empty()) return std::nullopt;
  return std::string(*text);
}

}  // namespace

AppRef AppRef::read(const boost::json::object& params) {
  return {.bundleID = nonEmpty(params, "bundleId"), .name = nonEmpty(params, "name")};
}

ClipboardText ClipboardText::read(const boost::json::object& params) {
  return {.text = std::string(param::requireString(params, "text"))};
}

OpenURLRequest OpenURLRequest::read(const boost::json::object& params) {
  OpenURLRequest request{.url = std::string(param::requireString(params, "url"))};
  if (request.url.empty() || request.url.find('\0') != std::string::npos) {
    throw protocol::InvalidRequest();
  }
  request.confirmationTimeoutMs =
      param::integer(params, "confirmationTimeoutMs").value_or(kDefaultConfirmationTimeoutMs);
  return request;
}

}  // namespace kelvo
