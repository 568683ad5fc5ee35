#include "desktop/screen_capture.hpp"

#include <exception>
#include <optional>
#include <stdexcept>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include "platform/hop.hpp"
#include "platform/settings_store.hpp"
#include "platform/sim/sim_screen_grabber.hpp"
#include "platform/sim/sim_screens.hpp"
#include "platform/virtual_clock.hpp"
#include "protocol/agent_error.hpp"
#include "support/temp_dir.hpp"

namespace kelvo {
namespace {

using base::Rect;
using platform::RunningApplication;
using platform::SimCaptureScript;
using platform::WindowEntry;

class FakeWorkspace final : public platform::Workspace {
 public:
  std::vector<RunningApplication> apps;
  std::optional<std::vector<WindowEntry>> stack = std::vector<WindowEntry>{};
  std::int32_t own = 4242;

  std::vector<RunningApplication> runningApplications() override { return apps; }
  std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
  std::optional<RunningApplication> application(std::int32_t) override { return std::nullopt; }
  std::optional<std::vector<WindowEntry>> windows(bool) override { return stack; }
  std::int32_t ownPid() const override { return own; }
  void setOwnWindowLayer(std::uint64_t, int) override {}
  void setOwnWindow(std::uint64_t, bool) override {}
  bool isOwnWindow(std::uint64_t) const override { return false; }
};

RunningApplication app(std::int32_t pid, std::string bundleId) {
  RunningApplication a;
  a.pid = pid;
  a.bundleId = std::move(bundleId);
  return a;
}

WindowEntry window(std::int32_t pid, Rect frame, int layer = 0) {
  WindowEntry w;
  w.pid = pid;
  w.frame = frame;
  w.layer = layer;
  return w;
}

// Decoded RGB pixels of a PNG, for checking what the picture shows.
struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  std::uint32_t at(int x, int y) const {
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
};

Decoded decodePng(const std::vector<std::uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    throw std::runtime_error("not a PNG");
  }
  image.format = PNG_FORMAT_RGB;
  Decoded out{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
    throw std::runtime_error("bad PNG");
  }
  return out;
}

std::pair<int, int> jpegSize(const std::vector<std::uint8_t>& bytes) {
  tjhandle handle = tjInitDecompress();
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  const int rc = tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height,
                                     &subsampling, &colorspace);
  tjDestroy(handle);
  if (rc != 0) throw std::runtime_error("not a JPEG");
  return {width, height};
}

class ScreenCaptureTest : public ::testing::Test {
 protected:
  testing::TempDir dir{"kelvo-capture"};
  platform::SettingsStore settings{dir.path() / "defaults.json"};
  boost::asio::io_context io;
  HiddenAppsStore hidden{settings, boost::asio::make_strand(io)};
  platform::SimScreens screens;
  platform::SimScreenGrabber grabber{screens};
  FakeWorkspace workspace;
  ScreenCapture capture{hidden, grabber, workspace, boost::asio::make_strand(io)};

  void hide(std::vector<std::string> ids) {
    platform::SettingsValue::Array array(ids.begin(), ids.end());
    settings.setArray(HiddenAppsStore::kKey, std::move(array));
  }

  template <class T>
  T run(platform::Task<T> task) {
    std::optional<T> result;
    std::exception_ptr failure;
    platform::spawn(io.get_executor(), [&]() -> platform::Task<void> {
      try {
        result.emplace(co_await std::move(task));
      } catch (...) {
        failure = std::current_exception();
      }
    });
    io.run();
    io.restart();
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }

  CapturedImage shoot(ScreenshotParams options) { return run(capture.capture(options)); }

  std::optional<AgentError> refusalOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const AgentErrorException& e) {
      return e.error();
    }
    return std::nullopt;
  }
};

TEST(ScreenCapturePictureSize, FollowsTheScreenAndMaxWidth) {
  struct Case {
    std::int64_t w, h;
    std::optional<std::int64_t> maxWidth;
    std::int64_t wantW, wantH;
  };
  const Case cases[] = {
      {1512, 982, std::nullopt, 1512, 982},
      {1512, 982, 1280, 1280, 831},  // 831.3 rounds down
      {1440, 900, 3000, 1440, 900},  // never scaled up
      {4, 3, 2, 2, 2},               // 1.5 rounds away from zero
      {1920, 1080, 0, 1920, 1080},   // no usable bound counts as none
      {1920, 1080, -7, 1920, 1080},
      {1920, 1080, 1, 1, 1},  // 0.56 rounds up, but never below one pixel
      {1920, 1080, std::numeric_limits<std::int64_t>::max(), 1920, 1080},
  };
  for (const auto& c : cases) {
    const DisplayInfo g{.heightPoints = c.h, .scaleFactor = 1, .widthPoints = c.w};
    EXPECT_EQ(ScreenCapture::pictureSize(g, c.maxWidth),
              (ScreenCapture::PictureSize{c.wantW, c.wantH}))
        << c.w << "x" << c.h << " max " << c.maxWidth.value_or(-1);
  }
}

TEST(ScreenCapturePaintedOut, LeavesOutOnlyTheUncoveredPartsOfExcludedWindows) {
  const std::set<std::int32_t> pids{7};
  // Front to back: a shown window covering the left half of the excluded one.
  auto areas = ScreenCapture::paintedOutAreas(
      {window(1, {0, 0, 50, 100}), window(7, {0, 0, 100, 100})}, pids);
  EXPECT_EQ(areas, (std::vector<Rect>{{50, 0, 50, 100}}));

  // Entirely behind a shown window: nothing of it shows, nothing is painted.
  EXPECT_TRUE(ScreenCapture::paintedOutAreas(
                  {window(1, {0, 0, 200, 200}), window(7, {10, 10, 20, 20})}, pids)
                  .empty());

  // An overlay in front covers nothing, and an excluded overlay is not painted over the screen.
  areas = ScreenCapture::paintedOutAreas(
      {window(7, {0, 0, 1920, 1080}, 1000), window(2, {0, 0, 1920, 1080}, 1000),
       window(7, {5, 5, 10, 10})},
      pids);
  EXPECT_EQ(areas, (std::vector<Rect>{{5, 5, 10, 10}}));

  // A window behind the excluded one does not shrink it; broken frames are ignored.
  areas = ScreenCapture::paintedOutAreas(
      {window(7, {0, 0, 10, 10}), window(1, {0, 0, 10, 10}),
       window(7, {0, 0, std::numeric_limits<double>::infinity(), 10})},
      pids);
  EXPECT_EQ(areas, (std::vector<Rect>{{0, 0, 10, 10}}));
}

TEST_F(ScreenCaptureTest, DefaultJpegAtScreenSizeWithGeometry) {
  screens.setScreens({{.width = 1512, .height = 982, .scaleFactor = 2, .displayId = 9}});
  const CapturedImage image = shoot({});
  EXPECT_EQ(image.mime, "image/jpeg");
  EXPECT_EQ(image.display, (DisplayInfo{9, 982, 2.0, 1512}));
  // Points, not pixels: the 3024-pixel-wide picture comes back 1512 wide.
  EXPECT_EQ(image.imageWidth, 1512);
  EXPECT_EQ(image.imageHeight, 982);
  EXPECT_EQ(jpegSize(image.data), (std::pair{1512, 982}));
  EXPECT_DOUBLE_EQ(image.scale(), 1.0);
  ASSERT_EQ(grabber.requests().size(), 1u);
  EXPECT_EQ(grabber.requests()[0].displayId, 9u);
  EXPECT_TRUE(grabber.requests()[0].showCursor);
}

// The grabber's kept memory (an 8 MB segment on a real display) goes back once captures stop
// for a while; every capture starts the wait afresh, and nothing is released after the capture
// object is gone.
TEST_F(ScreenCaptureTest, KeptMemoryIsReleasedOnlyAfterCapturesStop) {
  using namespace std::chrono_literals;
  screens.setScreens({{.width = 64, .height = 48}});
  platform::VirtualTime time;
  const auto settle = [&] {
    io.poll();
    io.restart();
  };
  auto idle = std::make_unique<ScreenCapture>(hidden, grabber, workspace,
                                              boost::asio::make_strand(io), &time.monotonic());
  (void)run(idle->capture({}));
  time.advance(ScreenCapture::kReleaseAfterIdle - 1s, settle);
  (void)run(idle->capture({}));
  time.advance(ScreenCapture::kReleaseAfterIdle - 1s, settle);
  EXPECT_EQ(grabber.releases(), 0);
  time.advance(1s, settle);
  EXPECT_EQ(grabber.releases(), 1);
  time.advance(ScreenCapture::kReleaseAfterIdle * 3, settle);
  EXPECT_EQ(grabber.releases(), 1);

  (void)run(idle->capture({}));
  idle.reset();
  time.advance(ScreenCapture::kReleaseAfterIdle * 2, settle);
  EXPECT_EQ(grabber.releases(), 1);
  // The fixture's capture has no idle clock: it keeps the memory.
  (void)shoot({});
  EXPECT_EQ(grabber.releases(), 1);
}

TEST_F(ScreenCaptureTest, MaxWidthScalesThePictureDown) {
  screens.setScreens({{.width = 1512, .height = 982}});
  const CapturedImage image = shoot({.format = ScreenshotRequestFormat::png, .maxWidth = 1280});
  EXPECT_EQ(image.mime, "image/png");
  const Decoded decoded = decodePng(image.data);
  EXPECT_EQ(decoded.width, 1280);
  EXPECT_EQ(decoded.height, 831);
  EXPECT_EQ(image.imageWidth, 1280);
  EXPECT_EQ(image.imageHeight, 831);
  EXPECT_NEAR(image.scale(), 1280.0 / 1512.0, 1e-12);
  // A solid screen stays the same colour after scaling.
  EXPECT_EQ(decoded.at(640, 400), 0x336699u);
}

TEST_F(ScreenCaptureTest, QualityShapesJpegOnlyAndOutOfRangeValuesStillEncode) {
  SimCaptureScript script;
  for (int i = 0; i < 40; ++i) {
    script.areas.push_back(
        {{i * 37.0, i * 23.0, 31, 17}, 0x10203u * static_cast<std::uint32_t>(i * 97)});
  }
  grabber.setScript(script);
  const auto low = shoot({.quality = 10}).data.size();
  const auto high = shoot({.quality = 95}).data.size();
  EXPECT_LT(low, high);
  EXPECT_NO_THROW(shoot({.quality = 500}));
  EXPECT_NO_THROW(shoot({.quality = -3}));
  const auto png10 = shoot({.format = ScreenshotRequestFormat::png, .quality = 10}).data;
  const auto png90 = shoot({.format = ScreenshotRequestFormat::png, .quality = 90}).data;
  EXPECT_EQ(png10, png90);
}

TEST_F(ScreenCaptureTest, NoScreenRefusesBeforeCapturing) {
  screens.setScreens({});
  EXPECT_EQ(refusalOf([&] { run(capture.displayInfo()); }), AgentError::machineUnavailable);
  EXPECT_EQ(refusalOf([&] { shoot({}); }), AgentError::machineUnavailable);
  EXPECT_TRUE(grabber.requests().empty());
}

TEST_F(ScreenCaptureTest, DisplayInfoTruncatesPoints) {
  screens.setScreens({{.width = 1512.9, .height = 982.5, .scaleFactor = 2, .displayId = 3},
                      {.x = 1512, .width = 800, .height = 600, .displayId = 4}});
  EXPECT_EQ(run(capture.displayInfo()), (DisplayInfo{3, 982, 2.0, 1512}));
}

TEST_F(ScreenCaptureTest, GrabFailuresMapToTheirRefusals) {
  SimCaptureScript script;
  script.failure = platform::GrabFailure::Kind::noDisplay;
  grabber.setScript(script);
  EXPECT_EQ(refusalOf([&] { shoot({}); }), AgentError::permissionMissing);

  // Any other capture failure is the platform's own error, not a refusal.
  script.failure = platform::GrabFailure::Kind::failed;
  grabber.setScript(script);
  EXPECT_THROW(shoot({}), std::runtime_error);
  EXPECT_EQ(refusalOf([&] {
              try {
                shoot({});
              } catch (const std::runtime_error&) {
              }
            }),
            std::nullopt);
}

TEST_F(ScreenCaptureTest, HiddenAndOwnWindowsArePaintedOutOfThePicture) {
  SimCaptureScript script;
  script.background = 0x000080;
  script.areas = {{{100, 100, 200, 200}, 0xff0000},   // hidden app's window
                  {{100, 100, 50, 200}, 0x00ff00},    // a shown window in front of its left part
                  {{500, 100, 100, 100}, 0xffff00},   // own window
                  {{700, 100, 100, 100}, 0x00ffff},   // a look-alike identifier: shown
                  {{900, 100, 100, 100}, 0xff00ff}};  // a window whose owner is not known
  grabber.setScript(script);
  hide({"org.example.Secret", "org.example.NotRunning"});
  workspace.apps = {app(10, "org.example.Secret"), app(11, "dev.kelvo.agent.helper"),
                    app(12, "org.example.Shown")};
  workspace.stack =
      std::vector<WindowEntry>{window(12, {100, 100, 50, 200}), window(10, {100, 100, 200, 200}),
                               window(workspace.own, {500, 100, 100, 100}),
                               window(11, {700, 100, 100, 100}), window(0, {900, 100, 100, 100})};

  const Decoded shot = decodePng(shoot({.format = ScreenshotRequestFormat::png}).data);
  EXPECT_EQ(shot.at(120, 150), 0x00ff00u);  // the shown window in front
  EXPECT_EQ(shot.at(200, 150), 0x000000u);  // the hidden window's visible part
  EXPECT_EQ(shot.at(299, 299), 0x000000u);
  EXPECT_EQ(shot.at(550, 150), 0x000000u);  // own window
  EXPECT_EQ(shot.at(750, 150), 0x00ffffu);
  EXPECT_EQ(shot.at(950, 150), 0x000000u);  // may be a hidden application's
  EXPECT_EQ(shot.at(50, 50), 0x000080u);
}

TEST_F(ScreenCaptureTest, OwnIdentifierIsLeftOutEvenWithAnEmptyHiddenList) {
  workspace.apps = {app(20, "dev.kelvo.agent")};  // another instance of this application
  workspace.stack = std::vector<WindowEntry>{window(20, {0, 0, 10, 10})};
  shoot({});
  ASSERT_EQ(grabber.requests().size(), 1u);
  EXPECT_EQ(grabber.requests()[0].blanked, (std::vector<Rect>{{0, 0, 10, 10}}));
}

TEST_F(ScreenCaptureTest, OverlaysAreLiftedNotPaintedOut) {
  auto overlay = window(workspace.own, {0, 0, 1920, 1080}, 1000);
  overlay.id = 41;
  auto panel = window(workspace.own, {5, 5, 10, 10}, 8);
  panel.id = 42;
  workspace.stack = std::vector<WindowEntry>{overlay, panel, window(1, {0, 0, 9, 9})};
  shoot({});
  ASSERT_EQ(grabber.requests().size(), 1u);
  EXPECT_EQ(grabber.requests()[0].lifted, (std::vector<std::uint64_t>{41}));
  EXPECT_EQ(grabber.requests()[0].blanked, (std::vector<Rect>{{5, 5, 10, 10}}));
}

TEST_F(ScreenCaptureTest, WithoutAWindowListOnlyARunningHiddenAppPreventsThePicture) {
  workspace.stack = std::nullopt;
  EXPECT_NO_THROW(shoot({}));  // nothing hidden is running
  hide({"org.example.Secret"});
  workspace.apps = {app(10, "org.example.Secret")};
  EXPECT_THROW(shoot({}), std::runtime_error);
  EXPECT_EQ(grabber.requests().size(), 1u);  // the second capture never reached the display
}

}  // namespace
}  // namespace kelvo
