#include "platform/sim/sim_screen_grabber.hpp"

#include <cmath>

namespace kelvo::platform {

namespace {

std::uint8_t channel(std::uint32_t color, int shift) {
  return static_cast<std::uint8_t>((color >> shift) & 0xff);
}

std::optional<int> pixels(double points, double scale) {
  const double value = std::round(points * scale);
  if (!(value >= 1) || value > SimScreenGrabber::kMaxSide) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::optional<ScreenInfo> SimScreenGrabber::mainScreen() {
  auto list = screens_.list();
  if (list.empty()) return std::nullopt;
  return list.front();
}

Expected<GrabbedScreen, GrabFailure> SimScreenGrabber::grab(const GrabRequest& request) {
  SimCaptureScript script;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    script = script_;
  }
  if (script.failure) {
    return Unexpected(GrabFailure{*script.failure, "the simulated capture failed"});
  }
  const auto list = screens_.list();
  if (list.empty()) return Unexpected(GrabFailure{GrabFailure::Kind::noDisplay, "no display"});
  ScreenInfo screen = list.front();
  for (const ScreenInfo& s : list) {
    if (s.displayId == request.displayId) {
      screen = s;
      break;
    }
  }
  const auto width = pixels(screen.width, screen.scaleFactor);
  const auto height = pixels(screen.height, screen.scaleFactor);
  if (!width || !height) {
    return Unexpected(GrabFailure{GrabFailure::Kind::failed, "the simulated screen is too large"});
  }
  GrabbedScreen out{screen, base::PixelImage::filled(*width, *height, base::PixelFormat::bgrx,
                                                     channel(script.background, 16),
                                                     channel(script.background, 8),
                                                     channel(script.background, 0))};
  for (const auto& area : script.areas) {
    // Area frames are bounded by the scenario reader, so these conversions cannot overflow.
    const double scale = screen.scaleFactor;
    const auto x0 = static_cast<std::int64_t>(std::floor((area.frame.x - screen.x) * scale));
    const auto y0 = static_cast<std::int64_t>(std::floor((area.frame.y - screen.y) * scale));
    const auto x1 =
        static_cast<std::int64_t>(std::ceil((area.frame.x + area.frame.width - screen.x) * scale));
    const auto y1 =
        static_cast<std::int64_t>(std::ceil((area.frame.y + area.frame.height - screen.y) * scale));
    out.image.fill({x0, y0, x1 - x0, y1 - y0}, channel(area.color, 16), channel(area.color, 8),
                   channel(area.color, 0));
  }
  blankAreas(out.image, screen, request.blanked);
  return out;
}

void SimScreenGrabber::setScript(SimCaptureScript script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

std::vector<GrabRequest> SimScreenGrabber::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void SimScreenGrabber::releaseKeptMemory() {
  std::lock_guard lock(mutex_);
  ++releases_;
}

int SimScreenGrabber::releases() const {
  std::lock_guard lock(mutex_);
  return releases_;
}

}  // namespace kelvo::platform
