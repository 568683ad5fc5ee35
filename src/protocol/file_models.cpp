#include "protocol/file_models.hpp"

#include <optional>

#include "base/base64.hpp"
#include "protocol/request_params.hpp"

namespace kelvo {

FileUploadParams FileUploadParams::read(const boost::json::object& params) {
  namespace param = protocol::param;
  FileUploadParams upload{.path = std::string(param::requireString(params, "path"))};
  const std::string_view encoded = param::requireString(params, "data");
  if (upload.path.find('\0') != std::string::npos) throw protocol::InvalidRequest();
  const std::optional<std::size_t> size = base::base64DecodedSize(encoded);
  if (!size || *size > kMaxFileBytes) throw protocol::InvalidRequest();
  std::optional<std::string> data = base::base64Decode(encoded);
  if (!data) throw protocol::InvalidRequest();
  upload.data = std::move(*data);
  return upload;
}

FileDownloadParams FileDownloadParams::read(const boost::json::object& params) {
  return {.path = std::string(protocol::param::requireString(params, "path"))};
}

}  // namespace kelvo
