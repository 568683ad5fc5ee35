#include "protocol/shell_models.hpp"

#include "protocol/request_params.hpp"

namespace kelvo {

ShellParams ShellParams::read(const boost::json::object& params) {
  namespace param = protocol::param;
  ShellParams request{.command = std::string(param::requireString(params, "command"))};
  if (const auto cwd = param::string(params, "cwd")) request.cwd.emplace(*cwd);
  request.env = param::stringMap(params, "env");
  request.timeoutMs = param::integer(params, "timeoutMs").value_or(kDefaultTimeoutMs);
  request.confirmationTimeoutMs =
      param::integer(params, "confirmationTimeoutMs").value_or(kDefaultTimeoutMs);
  return request;
}

}  // namespace kelvo
