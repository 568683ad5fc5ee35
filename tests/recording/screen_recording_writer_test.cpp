// The capture loop against a scripted screen: what it reads while nothing changes, and that a
// hidden application's window is painted out however its arrival is told.
#include "recording/screen_recording_writer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "desktop/await_task.hpp"
#include "platform/settings_store.hpp"
#include "platform/sim/sim_workspace.hpp"
#include "recording/recording_timeline.hpp"
#include "support/command_output.hpp"
#include "support/temp_dir.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using base::Rect;
using platform::GrabRequest;

constexpr platform::ScreenInfo kScreen{.width = 320, .height = 200, .displayId = 1};
constexpr std::int32_t kHiddenPid = 42;
const Rect kHiddenFrame{.x = 40, .y = 40, .width = 100, .height = 80};

// A screen whose changes the test tells: what is drawn (a red window, where it lies) and what
// the change questions answer next. Pictures are painted out as the request asks.
class ScriptedScreen {
 public:
  void draw(std::optional<Rect> redWindow) {
    std::lock_guard lock(mutex_);
    red_ = redWindow;
    drawn_ = true;
  }
  void windowsMoved() {
    std::lock_guard lock(mutex_);
    windowsMoved_ = true;
  }
  int grabs() {
    std::lock_guard lock(mutex_);
    return grabs_;
  }
  // Whether the last picture grabbed shows any of the red window, and how many did.
  bool lastShowedRed() {
    std::lock_guard lock(mutex_);
    return lastShowedRed_;
  }
  int redPictures() {
    std::lock_guard lock(mutex_);
    return redPictures_;
  }

  class Grabber final : public platform::ScreenGrabber {
   public:
    explicit Grabber(ScriptedScreen& screen) : screen_(screen) {}
    std::optional<platform::ScreenInfo> mainScreen() override { return kScreen; }
    bool mayHaveChanged() override { return screen_.take(screen_.drawn_); }
    bool windowsMayHaveChanged() override { return screen_.take(screen_.windowsMoved_); }
    Expected<platform::GrabbedScreen, platform::GrabFailure> grab(
        const GrabRequest& request) override {
      std::lock_guard lock(screen_.mutex_);
      auto picture = base::PixelImage::filled(320, 200, base::PixelFormat::bgrx, 90, 90, 90);
      if (screen_.red_) {
        const Rect& r = *screen_.red_;
        picture.fill({static_cast<std::int64_t>(r.x), static_cast<std::int64_t>(r.y),
                      static_cast<std::int64_t>(r.width), static_cast<std::int64_t>(r.height)},
                     255, 0, 0);
      }
      platform::blankAreas(picture, kScreen, request.blanked);
      ++screen_.grabs_;
      screen_.lastShowedRed_ = false;
      for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
          screen_.lastShowedRed_ = screen_.lastShowedRed_ || picture.rgbAt(x, y) == 0xff0000;
        }
      }
      screen_.redPictures_ += screen_.lastShowedRed_ ? 1 : 0;
      return platform::GrabbedScreen{kScreen, std::move(picture)};
    }

   private:
    ScriptedScreen& screen_;
  };

 private:
  bool take(bool& flag) {
    std::lock_guard lock(mutex_);
    return std::exchange(flag, false);
  }

  std::mutex mutex_;
  std::optional<Rect> red_;
  bool drawn_ = true;
  bool windowsMoved_ = true;
  int grabs_ = 0;
  bool lastShowedRed_ = false;
  int redPictures_ = 0;
};

// The scripted applications and windows, counting the reads of the window list.
class CountingWorkspace final : public platform::Workspace {
 public:
  platform::SimWorkspace sim;
  std::atomic<int> windowReads{0};

  std::vector<platform::RunningApplication> runningApplications() override {
    return sim.runningApplications();
  }
  std::optional<platform::RunningApplication> frontmostApplication() override {
    return sim.frontmostApplication();
  }
  std::optional<platform::RunningApplication> application(std::int32_t pid) override {
    return sim.application(pid);
  }
  std::optional<std::vector<platform::WindowEntry>> windows(bool onScreenOnly) override {
    ++windowReads;
    return sim.windows(onScreenOnly);
  }
  std::int32_t ownPid() const override { return sim.ownPid(); }
  void setOwnWindowLayer(std::uint64_t windowId, int layer) override {
    sim.setOwnWindowLayer(windowId, layer);
  }
  void setOwnWindow(std::uint64_t windowId, bool own) override { sim.setOwnWindow(windowId, own); }
  bool isOwnWindow(std::uint64_t windowId) const override { return sim.isOwnWindow(windowId); }
  std::optional<std::uint64_t> activeWindowId() override { return sim.activeWindowId(); }
  bool activateWindow(std::uint64_t windowId) override { return sim.activateWindow(windowId); }
};

platform::RunningApplication hiddenApp(std::int32_t pid) {
  platform::RunningApplication app;
  app.pid = pid;
  app.bundleId = "com.example.hidden";
  return app;
}

platform::WindowEntry window(std::uint64_t id, std::int32_t pid, Rect frame) {
  platform::WindowEntry entry;
  entry.id = id;
  entry.pid = pid;
  entry.frame = frame;
  return entry;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds bound = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

class ScreenRecordingWriterTest : public ::testing::Test {
 protected:
  void start() {
    writer_ = testing::awaitTask(io_, [this]() -> platform::Task<std::unique_ptr<RecordingWriter>> {
      std::set<std::string> excluded{"com.example.hidden"};
      auto started = co_await writers_.start(folder_.path() / "Kelvo 2024-03-05 at 14.07.09.mp4",
                                             "c1", "Acme", std::move(excluded));
      EXPECT_TRUE(started) << (started ? "" : started.error());
      co_return started ? std::move(started.value()) : nullptr;
    }());
    ASSERT_TRUE(writer_);
    // The first picture is written and the loop goes quiet.
    ASSERT_TRUE(waitFor([&] { return screen_.grabs() >= 1; }));
    settle();
  }
  // Waits until a second passes without a grab.
  void settle() {
    int grabs = -1;
    ASSERT_TRUE(waitFor(
        [&] {
          const bool quiet = screen_.grabs() == grabs;
          grabs = screen_.grabs();
          if (!quiet) std::this_thread::sleep_for(1s);
          return quiet;
        },
        30s));
  }
  // A window moving across the screen for `duration`.
  void moveFor(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    for (int step = 0; std::chrono::steady_clock::now() < end; ++step) {
      screen_.draw(
          Rect{.x = static_cast<double>(step * 7 % 200), .y = 60, .width = 40, .height = 40});
      std::this_thread::sleep_for(60ms);
    }
  }
  void TearDown() override {
    if (writer_) testing::awaitTask(io_, writer_->finish());
  }

  testing::TempDir folder_;
  ScriptedScreen screen_;
  CountingWorkspace workspace_;
  platform::SettingsStore settings_{folder_.path() / "defaults.json"};
  OpenRecordings openFiles_{settings_};
  ScreenRecordingWriterFactory writers_{ScreenRecordingWriterFactory::Services{
      .newGrabber = [this] { return std::make_unique<ScriptedScreen::Grabber>(screen_); },
      .workspace = workspace_,
      .openFiles = &openFiles_,
  }};
  boost::asio::io_context io_;
  std::unique_ptr<RecordingWriter> writer_;
};

TEST_F(ScreenRecordingWriterTest, AStillScreenWithTheSameWindowsIsNeitherListedNorGrabbed) {
  ASSERT_NO_FATAL_FAILURE(start());
  const int reads = workspace_.windowReads;
  const int grabs = screen_.grabs();
  std::this_thread::sleep_for(1s);  // eight frame ticks
  EXPECT_EQ(workspace_.windowReads, reads);
  EXPECT_EQ(screen_.grabs(), grabs);
}

// Drawn first and listed a moment later, as a window manager does: the listing alone, without
// anything drawn, brings a new picture with the window painted out. The same for an application
// started after the recording, and for a hidden window moving.
TEST_F(ScreenRecordingWriterTest, AHiddenWindowIsPaintedOutOnceListedThoughNothingElseIsDrawn) {
  workspace_.sim.setApplications({hiddenApp(kHiddenPid)});
  ASSERT_NO_FATAL_FAILURE(start());

  screen_.draw(kHiddenFrame);
  ASSERT_TRUE(waitFor([&] { return screen_.lastShowedRed(); }));
  workspace_.sim.setWindows({{window(7, kHiddenPid, kHiddenFrame)}});
  screen_.windowsMoved();
  EXPECT_TRUE(waitFor([&] { return !screen_.lastShowedRed(); }));

  // Another hidden application, started now: its process is found within a second.
  const Rect second{.x = 200, .y = 100, .width = 60, .height = 60};
  screen_.draw(second);
  ASSERT_TRUE(waitFor([&] { return screen_.lastShowedRed(); }));
  workspace_.sim.setApplications({hiddenApp(kHiddenPid), hiddenApp(43)});
  workspace_.sim.setWindows({{window(8, 43, second)}});
  screen_.windowsMoved();
  EXPECT_TRUE(waitFor([&] { return !screen_.lastShowedRed(); }));

  // It moves: the new place is painted out with the picture drawn there.
  const Rect moved{.x = 10, .y = 120, .width = 60, .height = 60};
  workspace_.sim.setWindows({{window(8, 43, moved)}});
  screen_.windowsMoved();
  screen_.draw(moved);
  ASSERT_TRUE(waitFor([&] { return screen_.grabs() > 0 && !screen_.lastShowedRed(); }));
  settle();
  EXPECT_FALSE(screen_.lastShowedRed());
}

// A hidden application's window that comes with its owner known is left out of its very first
// picture: the processes are looked up again as soon as windows change, before the grab.
TEST_F(ScreenRecordingWriterTest, AHiddenWindowThatComesKnownIsPaintedOutOfItsFirstPicture) {
  ASSERT_NO_FATAL_FAILURE(start());
  for (int n = 0; n < 8; ++n) {
    const std::int32_t pid = 100 + n;
    const Rect frame{.x = 20.0 + 30 * n, .y = 20, .width = 20, .height = 20};
    std::vector<platform::RunningApplication> apps;
    for (std::int32_t each = 100; each <= pid; ++each) apps.push_back(hiddenApp(each));
    workspace_.sim.setApplications(apps);
    workspace_.sim.setWindows({{window(10 + pid, pid, frame)}});
    // Told before it is drawn, as the server's events come before the picture shows it.
    screen_.windowsMoved();
    screen_.draw(frame);
    const int grabs = screen_.grabs();
    ASSERT_TRUE(waitFor([&] { return screen_.grabs() > grabs; }));
  }
  EXPECT_EQ(screen_.redPictures(), 0);
}

// A still screen is written again once a second, so the file lasts as long as the recording
// and its fragments keep reaching the disk: the recording's own timeline goes on without a grab,
// and the file holds a repeat for each of its seconds (one that a loaded machine made late
// forgiven), never two within a second, up to the timeline's end. Waited for on the timeline,
// however slowly the machine runs the writer.
TEST_F(ScreenRecordingWriterTest, AStillScreenIsWrittenAgainEverySecond) {
  ASSERT_NO_FATAL_FAILURE(start());
  const int grabs = screen_.grabs();
  ASSERT_TRUE(waitFor([&] { return writer_->recordedSeconds() >= 3.0; }, 30s))
      << "a still screen was recorded for " << writer_->recordedSeconds() << " s";
  EXPECT_EQ(screen_.grabs(), grabs);
  const auto finished = testing::awaitTask(io_, writer_->finish());
  writer_.reset();
  ASSERT_TRUE(finished);

  // The frames' times in the file: the first, then one repeat each second or more after the last.
  const std::string listed = testing::commandOutput(
      "ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 '" +
      finished->path + "' | sort -g");
  std::vector<double> frames;
  std::istringstream lines(listed);
  for (double at = 0; lines >> at;) frames.push_back(at);
  ASSERT_GE(frames.size(), 2u) << listed;
  const double repeat =
      std::chrono::duration<double>(ScreenRecordingWriterFactory::kStillRepeat).count();
  double shortest = repeat;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    shortest = std::min(shortest, frames[i] - frames[i - 1]);
  }
  EXPECT_GE(shortest, repeat - 0.001) << "frames at " << listed;
  const double recorded = frames.back() - frames.front();
  EXPECT_GE(static_cast<double>(frames.size() - 1), std::floor(recorded / repeat) - 1)
      << "frames at " << listed;
  const double interval = std::chrono::duration<double>(RecordingTimeline::kFrameInterval).count();
  EXPECT_NEAR(recorded, finished->durationSeconds - interval, 0.001) << listed;
  EXPECT_GE(finished->durationSeconds, 3.1);
}

// The disk fills up while a recording is written: the fragments written before stay and play,
// and the file stays noted as open, so the next start tells that it was cut short.
TEST_F(ScreenRecordingWriterTest, AFullDiskKeepsTheFragmentsWrittenBefore) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(moveFor(2500ms));
  const auto file = folder_.path() / "Kelvo 2024-03-05 at 14.07.09.mp4";
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
  const rlimit full{static_cast<rlim_t>(std::filesystem::file_size(file)), before.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
  moveFor(2500ms);
  const auto finished = testing::awaitTask(io_, writer_->finish());
  writer_.reset();
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previousSignal);

  EXPECT_FALSE(finished);
  const std::string played = testing::commandOutput(
      "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() + "'");
  EXPECT_GE(std::atof(played.c_str()), 0.9) << played;
  EXPECT_EQ(openFiles_.takeCutShort(folder_.path()), std::vector<std::filesystem::path>{file});
}

}  // namespace
}  // namespace kelvo
