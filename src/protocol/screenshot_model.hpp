#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/image_encoding.hpp"
#include "protocol/json_coding.hpp"

// Typed params and result of "screenshot". The handler reads its params leniently instead
// (ScreenshotParams, capture_params.hpp); its answer has exactly the keys of Screenshot.
namespace kelvo {

// The format the image is encoded in: the encoder's own names ("jpeg", "png").
using ScreenshotRequestFormat = platform::ImageFormat;

// How the image comes back. Only Base64 text is ever served.
enum class Response { base64, binary };

constexpr auto rawValues(Response) {
  return std::to_array<std::string_view>({"base64", "binary"});
}

// The params of "screenshot".
struct ScreenshotRequest {
  ScreenshotRequestFormat format = ScreenshotRequestFormat::jpeg;
  std::optional<std::int64_t> maxWidth{};
  std::int64_t quality = 0;
  Response response = Response::base64;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("format", &ScreenshotRequest::format),
                      json::field("maxWidth", &ScreenshotRequest::maxWidth),
                      json::field("quality", &ScreenshotRequest::quality),
                      json::field("response", &ScreenshotRequest::response)};
  }
  friend bool operator==(const ScreenshotRequest&, const ScreenshotRequest&) = default;
};

// The result of "screenshot".
struct Screenshot {
  std::string data{};  // the encoded image, standard Base64
  std::int64_t heightPoints = 0;
  std::int64_t imageHeight = 0;
  std::int64_t imageWidth = 0;
  std::string mime{};
  double scale = 0;  // image pixels per display point, horizontally
  std::int64_t widthPoints = 0;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("data", &Screenshot::data),
                      json::field("heightPoints", &Screenshot::heightPoints),
                      json::field("imageHeight", &Screenshot::imageHeight),
                      json::field("imageWidth", &Screenshot::imageWidth),
                      json::field("mime", &Screenshot::mime),
                      json::field("scale", &Screenshot::scale),
                      json::field("widthPoints", &Screenshot::widthPoints)};
  }
  friend bool operator==(const Screenshot&, const Screenshot&) = default;
};

}  // namespace kelvo
