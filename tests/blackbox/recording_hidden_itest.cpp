// A hidden application's windows stay out of every recorded frame on the real desktop: the one
// open before the recording starts, one opened while it runs, and one whose owner is told only
// after it is on the screen, each painted out within a second of the program being able to know.
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/linux/x11/x_screen_grabber.hpp"
#include "real_desktop_support.hpp"
#include "recording_support.hpp"
#include "support/child_process.hpp"
#include "support/command_output.hpp"
#include "x_test_window_support.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

constexpr std::uint32_t kOpenBefore = 0xff00ff;
constexpr std::uint32_t kOpenedKnown = 0x00ff00;
constexpr std::uint32_t kToldLate = 0xffff00;
const std::string kHiddenClass = "KelvoSecret";
// Frames are decoded at a fifth of the screen's size.
constexpr int kShrink = 5;

struct Frame {
  double time = 0;
  std::string rgb;  // rows of 3 bytes a pixel
};

// The decoded frames of a recording, each with its presentation time, at 1/kShrink the size.
std::vector<Frame> framesOf(const std::filesystem::path& file, int& width, int& height) {
  const std::string quoted = "'" + file.string() + "'";
  std::istringstream size(commandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x " +
      quoted));
  char by = 0;
  if (!(size >> width >> by >> height)) return {};
  width /= kShrink;
  height /= kShrink;
  std::istringstream times(commandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time "
      "-of csv=p=0 " +
      quoted));
  const std::string pixels = commandOutput(
      "ffmpeg -v error -i " + quoted + " -fps_mode passthrough -vf scale=" + std::to_string(width) +
      ":" + std::to_string(height) + " -f rawvideo -pix_fmt rgb24 -");
  const auto frameBytes = static_cast<std::size_t>(width) * height * 3;
  std::vector<Frame> frames;
  std::size_t at = 0;
  // One line a frame; side data adds empty lines and separators.
  for (std::string line; at + frameBytes <= pixels.size() && std::getline(times, line);) {
    if (line.empty() || line == ",") continue;
    frames.push_back({std::atof(line.c_str()), pixels.substr(at, frameBytes)});
    at += frameBytes;
  }
  return frames;
}

// Pixels close to `rgb` (the encoder blurs colours a little).
long pixelsNear(const std::string& rgb, std::uint32_t colour) {
  const int want[3] = {static_cast<int>(colour >> 16), static_cast<int>((colour >> 8) & 0xff),
                       static_cast<int>(colour & 0xff)};
  long count = 0;
  for (std::size_t at = 0; at + 2 < rgb.size(); at += 3) {
    bool near = true;
    for (int c = 0; c < 3; ++c) {
      near = near && std::abs(static_cast<unsigned char>(rgb[at + c]) - want[c]) <= 60;
    }
    count += near ? 1 : 0;
  }
  return count;
}

// Whether the real screen shows a good part of a window of `rgb` now.
bool onScreen(platform::XScreenGrabber& grabber, std::uint32_t rgb) {
  auto grabbed = grabber.grab({.showCursor = false});
  if (!grabbed) return false;
  const auto& image = grabbed->image;
  long count = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) count += image.rgbAt(x, y) == rgb ? 1 : 0;
  }
  return count > 20000;
}

using RecordingHiddenTest = RecordingTest;

TEST_F(RecordingHiddenTest, AHiddenApplicationsWindowsArePaintedOutOfEveryFrame) {
  ASSERT_TRUE(switchOnAccessibility());  // acting needs it
  KeychainToken token("machine-token-1");
  seedRecording(R"(, "dev.kelvo.hiddenApps": [")" + kHiddenClass + R"("])");
  // The hidden application's windows, each made by a process of its own; and a terminal that
  // keeps drawing, so frames keep coming whatever else the screen does.
  ChildProcess ticker({"xterm", "-geometry", "40x4+700+40", "-e", "sh", "-c",
                       "while :; do date +%s%N; sleep 0.1; done"});
  platform::XScreenGrabber grabber;
  TestWindow before(kOpenBefore, 40, 800, 240, 180, TestWindow::Identity{kHiddenClass});
  ASSERT_TRUE(before.opened());

  launch({}, /*real=*/true);
  auto connection = service.waitForConnection(0, 20s);
  ASSERT_TRUE(connection) << process->output();
  ASSERT_TRUE(waitFor([&] { return onScreen(grabber, kOpenBefore); }, 20s))
      << "the window open before the recording is not on the screen";

  const auto start = std::chrono::steady_clock::now();
  const auto since = [&] { return Seconds(std::chrono::steady_clock::now() - start).count(); };
  ASSERT_NO_FATAL_FAILURE(act(*connection, 1500));  // the recording starts
  TestWindow known(kOpenedKnown, 1600, 60, 240, 180, TestWindow::Identity{kHiddenClass});
  TestWindow late(kToldLate, 1600, 800, 240, 180, std::nullopt);
  const double opened = since();
  ASSERT_TRUE(waitFor([&] { return onScreen(grabber, kOpenedKnown); }, 10s));
  ASSERT_TRUE(waitFor([&] { return onScreen(grabber, kToldLate); }, 10s));
  ASSERT_NO_FATAL_FAILURE(act(*connection, 2000));
  late.setIdentity({kHiddenClass});
  const double told = since();
  // The file being written plays up to its last fragment: the agent acts until it holds a good
  // while after the second the program had to leave the late window out, however slowly it
  // records.
  const auto files = recordings();
  ASSERT_EQ(files.size(), 1U) << process->output();
  while (playableSeconds(files[0]) < told + 2.5) {
    ASSERT_LT(since(), told + 40) << "the recording does not get that far";
    ASSERT_NO_FATAL_FAILURE(act(*connection, 800));
  }
  ASSERT_TRUE(onScreen(grabber, kToldLate)) << "the late window left the screen";
  process->signal(SIGTERM);
  ASSERT_TRUE(process->wait(30s)) << process->output();

  int width = 0, height = 0;
  const auto frames = framesOf(files[0], width, height);
  ASSERT_FALSE(frames.empty());
  // A frame at time t of the file was taken at least t after the first act was sent: from then
  // on each window must be gone a second after the program could know it.
  const long enough = static_cast<long>(240 / kShrink) * (180 / kShrink) / 4;
  for (const auto& frame : frames) {
    SCOPED_TRACE("frame at " + std::to_string(frame.time) + " s");
    EXPECT_LT(pixelsNear(frame.rgb, kOpenBefore), enough);
    if (frame.time >= opened + 1.0) {
      EXPECT_LT(pixelsNear(frame.rgb, kOpenedKnown), enough);
    }
    if (frame.time >= told + 1.0) {
      EXPECT_LT(pixelsNear(frame.rgb, kToldLate), enough);
    }
  }
  EXPECT_GE(frames.back().time, told + 2.0);
}

}  // namespace
}  // namespace kelvo::testing
