#include "desktop/screen_capture.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "base/image_encoding.hpp"
#include "base/pixel_image.hpp"
#include "desktop/hidden_app_guard.hpp"
#include "platform/hop.hpp"
#include "protocol/agent_error.hpp"

namespace kelvo {

namespace {

// Windows at this level and above are this application's click-through overlays.
constexpr int kOverlayLevel = 1000;

// A screen side in whole points, truncated toward zero and saturated: a picture side must fit
// an int for the encoders.
std::int64_t wholePoints(double value) {
  if (!(value > 0)) return 0;
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int64_t>(std::min(std::trunc(value), kMax));
}

// `piece` minus `cut`, as up to four rectangles.
void subtract(const base::Rect& piece, const base::Rect& cut, std::vector<base::Rect>& out) {
  const double left = std::max(piece.x, cut.x);
  const double top = std::max(piece.y, cut.y);
  const double right = std::min(piece.x + piece.width, cut.x + cut.width);
  const double bottom = std::min(piece.y + piece.height, cut.y + cut.height);
  if (!(left < right) || !(top < bottom)) {
    out.push_back(piece);
    return;
  }
  const double pieceRight = piece.x + piece.width;
  const double pieceBottom = piece.y + piece.height;
  if (piece.y < top) out.push_back({piece.x, piece.y, piece.width, top - piece.y});
  if (bottom < pieceBottom) out.push_back({piece.x, bottom, piece.width, pieceBottom - bottom});
  if (piece.x < left) out.push_back({piece.x, top, left - piece.x, bottom - top});
  if (right < pieceRight) out.push_back({right, top, pieceRight - right, bottom - top});
}

bool usable(const base::Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
         std::isfinite(r.height) && r.width > 0 && r.height > 0;
}

}  // namespace

ScreenCapture::ScreenCapture(HiddenAppsStore& hiddenApps, platform::ScreenGrabber& grabber,
                             platform::Workspace& workspace, platform::Executor executor,
                             platform::Clock* idleClock)
    : hiddenApps_(hiddenApps),
      grabber_(grabber),
      workspace_(workspace),
      executor_(std::move(executor)) {
  if (idleClock != nullptr) idleTimer_ = std::make_unique<platform::Timer>(*idleClock, executor_);
}

ScreenCapture::PictureSize ScreenCapture::pictureSize(const DisplayInfo& display,
                                                      std::optional<std::int64_t> maxWidth) {
  std::int64_t width = display.widthPoints;
  if (maxWidth && *maxWidth >= 1) width = std::min(width, *maxWidth);
  const double height = static_cast<double>(width) / static_cast<double>(display.widthPoints) *
                        static_cast<double>(display.heightPoints);
  // std::round takes halves away from zero; the result is at most heightPoints.
  return {std::max<std::int64_t>(width, 1),
          std::max<std::int64_t>(static_cast<std::int64_t>(std::round(height)), 1)};
}

std::vector<base::Rect> ScreenCapture::paintedOutAreas(
    const std::vector<platform::WindowEntry>& windows, const std::set<std::int32_t>& pids) {
  std::vector<base::Rect> areas;
  std::vector<base::Rect> inFront;  // frames of shown windows seen so far
  for (const auto& window : windows) {
    if (window.layer >= kOverlayLevel || !usable(window.frame)) continue;
    if (!pids.contains(window.pid)) {
      inFront.push_back(window.frame);
      continue;
    }
    std::vector<base::Rect> visible{window.frame};
    for (const auto& cover : inFront) {
      std::vector<base::Rect> rest;
      for (const auto& piece : visible) subtract(piece, cover, rest);
      visible = std::move(rest);
      if (visible.empty()) break;
    }
    areas.insert(areas.end(), visible.begin(), visible.end());
  }
  return areas;
}

std::vector<std::uint64_t> ScreenCapture::liftedWindows(
    const std::vector<platform::WindowEntry>& windows) {
  std::vector<std::uint64_t> lifted;
  for (const auto& window : windows) {
    if (window.layer >= kOverlayLevel) lifted.push_back(window.id);
  }
  return lifted;
}

DisplayInfo ScreenCapture::measure() {
  const auto screen = grabber_.mainScreen();
  if (!screen) throw AgentErrorException(AgentError::machineUnavailable);
  const DisplayInfo display{.displayID = screen->displayId,
                            .heightPoints = wholePoints(screen->height),
                            .scaleFactor = screen->scaleFactor,
                            .widthPoints = wholePoints(screen->width)};
  // A screen less than a point wide or high cannot be pictured (and would divide by zero).
  if (display.widthPoints < 1 || display.heightPoints < 1) {
    throw AgentErrorException(AgentError::machineUnavailable);
  }
  return display;
}

platform::Task<DisplayInfo> ScreenCapture::displayInfo() {
  co_return co_await platform::runOn(executor_,
                                     [&]() -> platform::Task<DisplayInfo> { co_return measure(); });
}

platform::Task<ScreenCapture::Excluded> ScreenCapture::excludedApplications() {
  Excluded excluded;
  excluded.bundleIds = co_await hiddenApps_.bundleIds();
  excluded.bundleIds.insert(std::string(kOwnBundleId));
  for (auto& app : workspace_.runningApplications()) {
    if (app.bundleId && excluded.bundleIds.contains(*app.bundleId)) {
      excluded.applications.push_back(std::move(app));
    }
  }
  co_return excluded;
}

platform::Task<CapturedImage> ScreenCapture::capture(ScreenshotParams options) {
  co_return co_await platform::runOn(executor_, [&]() -> platform::Task<CapturedImage> {
    co_return co_await captureHere(options);
  });
}

platform::Task<CapturedImage> ScreenCapture::captureHere(const ScreenshotParams& options) {
  // Each capture starts the idle wait afresh (a new wait replaces the last). The release runs
  // on this executor, so never between a grab and the end of its encoding.
  if (idleTimer_) {
    idleTimer_->asyncWait(kReleaseAfterIdle, [this, alive = std::weak_ptr<bool>(alive_)](
                                                 boost::system::error_code ec) {
      if (!ec && !alive.expired()) grabber_.releaseKeptMemory();
    });
  }
  const DisplayInfo display = measure();
  const auto excluded = co_await excludedApplications();
  // Back on this executor (the store hops to its own and back).

  std::set<std::int32_t> pids = processesOf(excluded.applications, excluded.bundleIds);
  pids.insert(workspace_.ownPid());
  const bool hiddenRunning =
      std::any_of(excluded.applications.begin(), excluded.applications.end(),
                  [&](const auto& app) { return app.pid != workspace_.ownPid(); });
  // The picture may stay in the grabber's memory: nothing below suspends between the grab and
  // the end of the encoding, so no other capture on this executor can grab (and overwrite it,
  // or paint into it) before this one is done with it.
  platform::GrabRequest grab{.displayId = static_cast<std::uint32_t>(display.displayID),
                             .showCursor = true,
                             .borrowPixels = true};
  if (auto windows = workspace_.windows(true)) {
    grab.blanked = paintedOutAreas(*windows, pids);
    grab.lifted = liftedWindows(*windows);
  } else if (hiddenRunning) {
    // Without the window list a hidden application's windows cannot be found: no picture is
    // safer than one that shows them.
    throw std::runtime_error("the window list is unavailable, hidden windows cannot be left out");
  }

  auto grabbed = grabber_.grab(grab);
  if (!grabbed) {
    if (grabbed.error().kind == platform::GrabFailure::Kind::noDisplay) {
      throw AgentErrorException(AgentError::permissionMissing);
    }
    throw std::runtime_error("screen capture failed: " + grabbed.error().message);
  }

  const PictureSize size = pictureSize(display, options.maxWidth);
  base::PixelImage picture = std::move(grabbed->image);
  if (picture.width != size.width || picture.height != size.height) {
    picture = base::scaled(picture, static_cast<int>(size.width), static_cast<int>(size.height));
  }

  auto encoded = base::encodeImage(picture, options.format, options.quality);
  if (!encoded) throw AgentErrorException(AgentError::internalError);

  CapturedImage image;
  image.data = std::move(encoded->bytes);
  image.mime = encoded->mime;
  image.imageWidth = picture.width;
  image.imageHeight = picture.height;
  image.display = display;
  co_return image;
}

}  // namespace kelvo
