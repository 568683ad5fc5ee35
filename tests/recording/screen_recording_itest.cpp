// A real recording of the desktop, checked by decoding the file with the FFmpeg tools.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "desktop/await_task.hpp"
#include "recording/recording_policy.hpp"
#include "recording/screen_recording_writer.hpp"
#include "support/child_process.hpp"
#include "support/command_output.hpp"
#include "support/temp_dir.hpp"

// Last: Xlib's macros clash with the headers above.
#include "platform/linux/x11/ewmh_workspace.hpp"
#include "platform/linux/x11/x_screen_grabber.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::commandOutput;

bool waitFor(const std::function<bool()>& done, std::chrono::seconds bound = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

bool hasWindow(platform::Workspace& workspace, std::int32_t pid) {
  const auto windows = workspace.windows(true);
  if (!windows) return false;
  for (const auto& window : *windows) {
    if (window.pid == pid) return true;
  }
  return false;
}

TEST(ScreenRecordingTest, AMovingTerminalIsRecordedWithoutTheHiddenWindowAndWithoutPauses) {
  testing::TempDir folder;
  platform::EwmhWorkspace workspace;
  // A terminal that keeps printing, and a hidden application with a red background.
  ChildProcess moving({"xterm", "-geometry", "60x20+0+0", "-e", "sh", "-c",
                       "while :; do date +%s%N; sleep 0.05; done"});
  ChildProcess hidden(
      {"xmessage", "-bg", "red", "-geometry", "400x300+500+300", "a hidden application"});
  ASSERT_TRUE(waitFor([&] { return hasWindow(workspace, moving.pid()); }));
  ASSERT_TRUE(waitFor([&] { return hasWindow(workspace, hidden.pid()); }));
  const auto hiddenApp = workspace.application(hidden.pid());
  ASSERT_TRUE(hiddenApp && hiddenApp->bundleId);

  ScreenRecordingWriterFactory writers(ScreenRecordingWriterFactory::Services{
      .newGrabber = [] { return std::make_unique<platform::XScreenGrabber>(); },
      .workspace = workspace,
  });
  boost::asio::io_context io;
  const auto file = folder.path() / "Kelvo test.mp4";
  std::string failure;
  const std::set<std::string> excluded{*hiddenApp->bundleId};
  auto writer = testing::awaitTask(io, [&]() -> platform::Task<std::unique_ptr<RecordingWriter>> {
    auto started = co_await writers.start(file, "c1", "Acme", excluded);
    if (!started) {
      failure = started.error();
      co_return nullptr;
    }
    co_return std::move(started.value());
  }());
  ASSERT_TRUE(writer) << failure;

  ASSERT_TRUE(waitFor([&] { return writer->recordedSeconds() >= 1.5; }));
  writer->pause();
  const double beforePause = writer->recordedSeconds();
  std::this_thread::sleep_for(2s);  // wall time that must not reach the file
  // At most a frame or two already under way when the pause came (8 per second).
  EXPECT_NEAR(writer->recordedSeconds(), beforePause, 0.3);
  writer->resume();
  ASSERT_TRUE(waitFor([&] { return writer->recordedSeconds() >= beforePause + 1.0; }));
  const auto finished = testing::awaitTask(io, writer->finish());
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->connectionId, "c1");

  const auto screen = platform::XScreenGrabber().mainScreen().value();
  const auto size = RecordingPlan::size(static_cast<std::int64_t>(screen.width),
                                        static_cast<std::int64_t>(screen.height));
  const std::string probe = commandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,profile,width,height "
      "-show_entries format=duration -of default=noprint_wrappers=1 '" +
      file.string() + "'");
  EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
  EXPECT_NE(probe.find("profile=High"), std::string::npos) << probe;
  EXPECT_NE(probe.find("width=" + std::to_string(size.width)), std::string::npos) << probe;
  EXPECT_NE(probe.find("height=" + std::to_string(size.height)), std::string::npos) << probe;
  const auto at = probe.find("duration=");
  ASSERT_NE(at, std::string::npos) << probe;
  const double duration = std::stod(probe.substr(at + 9));
  EXPECT_NEAR(duration, finished->durationSeconds, 0.15);
  EXPECT_LT(duration, beforePause + 1.0 + 1.9);  // the 2 s pause is not in the file

  // The encoder's own settings in the stream name the planned bit rate (kbit/s).
  std::ifstream bytes(file, std::ios::binary);
  const std::string contents((std::istreambuf_iterator<char>(bytes)), {});
  EXPECT_NE(contents.find("bitrate=" +
                          std::to_string(RecordingPlan::bitRate(size.width, size.height) / 1000)),
            std::string::npos);

  // No decoded picture shows the hidden terminal's red.
  const std::string frames = commandOutput("ffmpeg -v error -i '" + file.string() +
                                           "' -vf fps=2 -f rawvideo -pix_fmt rgb24 -");
  ASSERT_GT(frames.size(), 0u);
  std::size_t red = 0;
  for (std::size_t i = 0; i + 2 < frames.size(); i += 3) {
    const auto r = static_cast<unsigned char>(frames[i]);
    const auto g = static_cast<unsigned char>(frames[i + 1]);
    const auto b = static_cast<unsigned char>(frames[i + 2]);
    if (r > 200 && g < 60 && b < 60) ++red;
  }
  EXPECT_LT(red, 50u);
}

// On a still screen the capture loop skips reading windows and pictures; a hidden application's
// window that opens there is still painted out of the pictures that follow.
TEST(ScreenRecordingTest, AHiddenWindowOpeningOnAStillScreenIsPaintedOut) {
  testing::TempDir folder;
  platform::EwmhWorkspace workspace;
  // The hidden application's identifier, from a first window of it, off to the side.
  ChildProcess first(
      {"xmessage", "-bg", "red", "-geometry", "200x100+0+0", "a hidden application"});
  ASSERT_TRUE(waitFor([&] { return hasWindow(workspace, first.pid()); }));
  const auto hiddenApp = workspace.application(first.pid());
  ASSERT_TRUE(hiddenApp && hiddenApp->bundleId);

  ScreenRecordingWriterFactory writers(ScreenRecordingWriterFactory::Services{
      .newGrabber = [] { return std::make_unique<platform::XScreenGrabber>(); },
      .workspace = workspace,
  });
  boost::asio::io_context io;
  const auto file = folder.path() / "Kelvo still.mp4";
  const std::set<std::string> excluded{*hiddenApp->bundleId};
  auto writer = testing::awaitTask(io, [&]() -> platform::Task<std::unique_ptr<RecordingWriter>> {
    auto started = co_await writers.start(file, "c1", "Acme", excluded);
    co_return started ? std::move(started.value()) : nullptr;
  }());
  ASSERT_TRUE(writer);
  std::this_thread::sleep_for(1500ms);  // the screen is still: the loop settles
  ChildProcess second(
      {"xmessage", "-bg", "red", "-geometry", "400x300+500+300", "a second window of it"});
  ASSERT_TRUE(waitFor([&] { return hasWindow(workspace, second.pid()); }));
  std::this_thread::sleep_for(2500ms);  // the window manager, the process list, a frame
  const auto finished = testing::awaitTask(io, writer->finish());
  ASSERT_TRUE(finished);

  // The last picture shows neither window.
  const auto screen = platform::XScreenGrabber().mainScreen().value();
  const auto size = RecordingPlan::size(static_cast<std::int64_t>(screen.width),
                                        static_cast<std::int64_t>(screen.height));
  const auto frameBytes = static_cast<std::size_t>(size.width * size.height * 3);
  const std::string frames =
      commandOutput("ffmpeg -v error -i '" + file.string() + "' -f rawvideo -pix_fmt rgb24 -");
  ASSERT_GE(frames.size(), frameBytes);
  std::size_t red = 0;
  for (std::size_t i = frames.size() - frameBytes; i + 2 < frames.size(); i += 3) {
    const auto r = static_cast<unsigned char>(frames[i]);
    const auto g = static_cast<unsigned char>(frames[i + 1]);
    const auto b = static_cast<unsigned char>(frames[i + 2]);
    if (r > 200 && g < 60 && b < 60) ++red;
  }
  EXPECT_LT(red, 50u);
}

}  // namespace
}  // namespace kelvo
