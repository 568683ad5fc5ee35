#include "protocol/screenshot_model.hpp"

#include <boost/json/string.hpp>

#include "base/base64.hpp"
#include "protocol/request_params.hpp"

namespace kelvo {

ScreenshotParams ScreenshotParams::read(const boost::json::object& params) {
  namespace param = protocol::param;
  ScreenshotParams options;
  if (param::string(params, "format") == json::rawValue(ScreenshotRequestFormat::png)) {
    options.format = ScreenshotRequestFormat::png;
  }
  options.quality = param::integer(params, "quality").value_or(kDefaultQuality);
  options.maxWidth = param::integer(params, "maxWidth");
  return options;
}

boost::json::value writeScreenshot(CapturedImage image) {
  const Screenshot shot{.heightPoints = image.display.heightPoints,
                        .imageHeight = image.imageHeight,
                        .imageWidth = image.imageWidth,
                        .mime = std::move(image.mime),
                        .scale = image.scale(),
                        .widthPoints = image.display.widthPoints};
  boost::json::value result = json::toJson(shot);
  boost::json::string& data = result.as_object()["data"].emplace_string();
  const std::size_t length = base::base64Length(image.data.size());
  data.reserve(length);
  base::writeBase64(data.data(), image.data);
  data.grow(length);
  return result;
}

}  // namespace kelvo
