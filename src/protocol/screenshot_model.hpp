#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "base/image_encoding.hpp"
#include "protocol/display_info.hpp"
#include "protocol/json_coding.hpp"

// The params and result of "screenshot".
namespace kelvo {

// The format the image is encoded in: the encoder's own names ("jpeg", "png").
using ScreenshotRequestFormat = base::ImageFormat;

// How the image is to come back. Only Base64 text is ever served.
enum class Response { base64, binary };

constexpr auto rawValues(Response) {
  return std::to_array<std::string_view>({"base64", "binary"});
}

// The params of "screenshot" as the schema gives them, read and written strictly: "format",
// "quality" and "response" are required, and a text outside their value tables fails.
// The handler does not read through it: it reads ScreenshotParams below.
struct ScreenshotRequest {
  ScreenshotRequestFormat format{};
  std::optional<std::int64_t> maxWidth{};
  std::int64_t quality = 0;
  Response response{};

  static constexpr auto jsonFields() {
    return std::tuple{json::field("format", &ScreenshotRequest::format),
                      json::field("maxWidth", &ScreenshotRequest::maxWidth),
                      json::field("quality", &ScreenshotRequest::quality),
                      json::field("response", &ScreenshotRequest::response)};
  }
  friend bool operator==(const ScreenshotRequest&, const ScreenshotRequest&) = default;
};

// The params of "screenshot" as the handler reads them, and what the screen capture takes.
// Differs from ScreenshotRequest: every key may be left out or be of another JSON type and then
// takes its default (JPEG, quality 80, no width limit); "png" gives PNG and any other text JPEG,
// where the model fails on a text outside its table; "response" is not read, since the image
// always comes back as Base64 text.
struct ScreenshotParams {
  static constexpr std::int64_t kDefaultQuality = 80;

  ScreenshotRequestFormat format = ScreenshotRequestFormat::jpeg;
  // JPEG quality in percent, passed on without a range check.
  std::int64_t quality = kDefaultQuality;
  // Widest image wanted in pixels; nothing means the screen's width in points. A bound below
  // one pixel cannot be met and counts as none.
  std::optional<std::int64_t> maxWidth{};

  // Never refuses.
  static ScreenshotParams read(const boost::json::object& params);
  friend bool operator==(const ScreenshotParams&, const ScreenshotParams&) = default;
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

// A picture of the main display as the screen capture delivers it.
struct CapturedImage {
  std::vector<std::uint8_t> data{};  // the encoded picture
  std::string mime{};                // "image/png" or "image/jpeg"
  std::int64_t imageWidth = 0;       // of the picture delivered
  std::int64_t imageHeight = 0;
  DisplayInfo display{};  // measured at the start of this capture
  // Picture pixels per screen point.
  double scale() const {
    return static_cast<double>(imageWidth) / static_cast<double>(display.widthPoints);
  }
};

// The "screenshot" result for `image`. The Base64 text goes straight into the result's string,
// not through a copy.
boost::json::value writeScreenshot(CapturedImage image);

}  // namespace kelvo
