#include "protocol/open_url_request.hpp"

#include "protocol/request_params.hpp"

namespace kelvo {

OpenUrlParams OpenUrlParams::read(const boost::json::object& params) {
  namespace param = protocol::param;
  OpenUrlParams request{.url = std::string(param::requireString(params, "url"))};
  if (request.url.empty() || request.url.find('\0') != std::string::npos) {
    throw protocol::InvalidRequest();
  }
  request.confirmationTimeoutMs =
      param::integer(params, "confirmationTimeoutMs").value_or(kDefaultConfirmationTimeoutMs);
  return request;
}

}  // namespace kelvo
