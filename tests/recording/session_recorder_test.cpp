#include <chrono>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detail/reactor.hpp>

#include "recording/recorder_fixture.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using platform::Task;
using testing::FakeWriterFactory;

struct Finished {
  FinishedRecording recording;
  bool quitting = false;
};

class SessionRecorderTest : public ::testing::Test {
 protected:
  SessionRecorderTest() {
    recorder.configure({
        .onFinished = [this](FinishedRecording recording, bool quitting) -> Task<void> {
          if (handlingTakes > 0s) {
            platform::Timer timer(time.continuous(), io.get_executor());
            co_await platform::sleepFor(timer, handlingTakes);
          }
          finished.push_back({std::move(recording), quitting});
        },
        .onCapturingChanged = [this](bool capturing) { capturingChanges.push_back(capturing); },
    });
  }

  // Runs `task` until it can go no further; true when it ended.
  bool run(Task<void> task) {
    auto done = std::make_shared<bool>(false);
    boost::asio::co_spawn(io, std::move(task), [done](std::exception_ptr) { *done = true; });
    poll();
    return *done;
  }
  bool act(std::optional<std::string> connection = "c1", std::string platform = "Acme") {
    return run(recorder.agentActed(std::move(connection), std::move(platform)));
  }
  bool look() { return run(recorder.agentLooked()); }
  void advance(platform::Duration by) {
    time.advance(by, [this] { poll(); });
    poll();
  }
  // The context stops whenever it runs out of work; every poll starts it again.
  void poll() {
    io.restart();
    io.poll();
  }

  boost::asio::io_context io;
  platform::VirtualTime time;
  FakeWriterFactory writers{time.continuous()};
  RecordingMode mode = RecordingMode::local;
  bool screenAccess = true;
  std::set<std::string> hidden{"org.example.Secret"};
  std::vector<std::string> logLines;
  std::vector<Finished> finished;
  std::vector<bool> capturingChanges;
  platform::Duration handlingTakes{};
  LiveSessionRecorder recorder{LiveSessionRecorder::Services{
      .executor = io.get_executor(),
      .continuous = time.continuous(),
      .wall = time.wall(),
      .writers = writers,
      .mode = [this] { return mode; },
      .folder = [] { return std::filesystem::path("/videos/Kelvo"); },
      .screenAccess = [this] { return screenAccess; },
      .excludedBundleIds = [this]() -> Task<std::set<std::string>> {
        auto ids = hidden;
        ids.insert("dev.kelvo.agent");
        co_return ids;
      },
      .systemLog = [this](const std::string& line) { logLines.push_back(line); },
  }};
};

TEST_F(SessionRecorderTest, NothingHappensWhenOffOrWithoutScreenAccess) {
  for (const auto& [recordingMode, access] :
       {std::pair{RecordingMode::off, true}, std::pair{RecordingMode::share, false}}) {
    mode = recordingMode;
    screenAccess = access;
    ASSERT_TRUE(act());
    EXPECT_TRUE(writers.files.empty());
    EXPECT_FALSE(recorder.hasOpenFile());
    EXPECT_EQ(time.pendingWaits(), 0u);
  }
}

TEST_F(SessionRecorderTest, FirstActOpensAFileNamedForThePlatform) {
  ASSERT_TRUE(act("c1", "Agent/One"));
  ASSERT_EQ(writers.files.size(), 1u);
  const auto& file = *writers.files[0];
  EXPECT_EQ(file.path.parent_path(), "/videos/Kelvo");
  EXPECT_TRUE(file.path.filename().string().ends_with(" \u2014 Agent-One.mp4"));
  EXPECT_EQ(file.connectionId, "c1");
  EXPECT_EQ(file.excluded, (std::set<std::string>{"dev.kelvo.agent", "org.example.Secret"}));
  EXPECT_TRUE(recorder.capturing());
  EXPECT_TRUE(recorder.hasOpenFile());
  EXPECT_EQ(capturingChanges, std::vector<bool>{true});
}

TEST_F(SessionRecorderTest, ActsEveryFiveSecondsKeepOneFileCapturing) {
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(act());
    advance(5s);
  }
  EXPECT_EQ(writers.files.size(), 1u);
  EXPECT_EQ(writers.files[0]->pauses, 0);
  EXPECT_EQ(capturingChanges, std::vector<bool>{true});
}

TEST_F(SessionRecorderTest, IdlePausesALookPostponesItAndTheFileClosesAMinuteIntoThePause) {
  ASSERT_TRUE(act());
  advance(9s);
  ASSERT_TRUE(look());
  advance(9s);
  EXPECT_TRUE(recorder.capturing());
  advance(1s);
  EXPECT_FALSE(recorder.capturing());
  EXPECT_EQ(writers.files[0]->pauses, 1);
  EXPECT_TRUE(recorder.hasOpenFile());
  EXPECT_EQ(capturingChanges, (std::vector<bool>{true, false}));

  // A look during the pause neither resumes nor extends the file.
  advance(30s);
  ASSERT_TRUE(look());
  advance(29s);
  EXPECT_TRUE(finished.empty());
  EXPECT_FALSE(recorder.capturing());
  advance(1s);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_FALSE(finished[0].quitting);
  EXPECT_EQ(finished[0].recording.connectionId, "c1");
  EXPECT_FALSE(recorder.hasOpenFile());
  EXPECT_EQ(writers.files.size(), 1u);
}

TEST_F(SessionRecorderTest, AnActWithinTheResumeWindowResumesTheSameFile) {
  ASSERT_TRUE(act());
  advance(10s);
  advance(59s);
  ASSERT_TRUE(act());
  EXPECT_TRUE(recorder.capturing());
  EXPECT_EQ(writers.files.size(), 1u);
  EXPECT_EQ(writers.files[0]->resumes, 1);
  EXPECT_EQ(capturingChanges, (std::vector<bool>{true, false, true}));
  advance(69s);  // the close timer was cancelled: idle again, not closed yet
  EXPECT_TRUE(finished.empty());
  advance(1s);
  EXPECT_EQ(finished.size(), 1u);
}

TEST_F(SessionRecorderTest, AnotherConnectionRollsOverBeforeTheActReturns) {
  ASSERT_TRUE(act("c1"));
  ASSERT_TRUE(act("c2", "Other"));
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].recording.connectionId, "c1");
  ASSERT_EQ(writers.files.size(), 2u);
  EXPECT_EQ(writers.files[1]->connectionId, "c2");

  // No connection differs from a connection; two acts without one share a file.
  ASSERT_TRUE(act(std::nullopt, ""));
  ASSERT_TRUE(act(std::nullopt, ""));
  EXPECT_EQ(finished.size(), 2u);
  EXPECT_EQ(writers.files.size(), 3u);
  EXPECT_TRUE(recorder.capturing());
}

TEST_F(SessionRecorderTest, AFullSegmentRollsOverOnTheNextActButNotOnLooks) {
  ASSERT_TRUE(act());
  for (int i = 0; i < 400; ++i) {  // 2000 s kept alive by looks alone
    advance(5s);
    ASSERT_TRUE(look());
  }
  EXPECT_EQ(writers.files.size(), 1u);
  ASSERT_TRUE(act());
  EXPECT_EQ(writers.files.size(), 2u);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_GE(finished[0].recording.durationSeconds, 1800.0);
}

TEST_F(SessionRecorderTest, FinishNowClosesWithTheQuittingFlag) {
  ASSERT_TRUE(run(recorder.finishNow(true)));
  EXPECT_TRUE(finished.empty());
  EXPECT_EQ(time.pendingWaits(), 0u);

  ASSERT_TRUE(act());
  ASSERT_TRUE(run(recorder.finishNow(true)));
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_TRUE(finished[0].quitting);
  EXPECT_FALSE(recorder.hasOpenFile());
  EXPECT_EQ(capturingChanges, (std::vector<bool>{true, false}));
  advance(120s);  // no timer left behind
  EXPECT_EQ(finished.size(), 1u);
}

TEST_F(SessionRecorderTest, AFileWithoutFramesIsNotHandedOn) {
  ASSERT_TRUE(act());
  writers.files[0]->empty = true;
  ASSERT_TRUE(run(recorder.finishNow(false)));
  EXPECT_TRUE(finished.empty());
  EXPECT_FALSE(recorder.hasOpenFile());
}

TEST_F(SessionRecorderTest, AFailedStartLogsOnceForEveryAct) {
  writers.failWith = "the display cannot be captured";
  ASSERT_TRUE(act());
  ASSERT_TRUE(act());
  EXPECT_EQ(logLines, std::vector<std::string>(
                          2, "Kelvo: recording did not start: the display cannot be captured"));
  EXPECT_FALSE(recorder.hasOpenFile());
  EXPECT_TRUE(capturingChanges.empty());
}

TEST_F(SessionRecorderTest, QuittingDuringACloseWaitsForThatClose) {
  handlingTakes = 30s;
  ASSERT_TRUE(act());
  advance(70s);  // idle, then the close timer: the handling now runs for 30 s
  EXPECT_TRUE(recorder.hasOpenFile());
  auto done = std::make_shared<bool>(false);
  boost::asio::co_spawn(io, recorder.finishNow(true), [done](std::exception_ptr) { *done = true; });
  poll();
  EXPECT_FALSE(*done);
  advance(30s);
  EXPECT_TRUE(*done);
  EXPECT_FALSE(recorder.hasOpenFile());
  ASSERT_EQ(finished.size(), 1u);
  // The wait needs no reactor on the recorder's executor: in the program one would keep a
  // thread of the actor pool in epoll, woken for nothing whenever another runs work.
  EXPECT_FALSE(boost::asio::has_service<boost::asio::detail::reactor>(io));
}

TEST_F(SessionRecorderTest, TheFilterFollowsTheHiddenAppsOnActsOnly) {
  ASSERT_TRUE(act());
  hidden.insert("org.example.Other");
  ASSERT_TRUE(look());
  EXPECT_TRUE(writers.files[0]->filterUpdates.empty());
  ASSERT_TRUE(act());
  ASSERT_TRUE(act());
  ASSERT_EQ(writers.files[0]->filterUpdates.size(), 1u);
  EXPECT_TRUE(writers.files[0]->filterUpdates[0].contains("org.example.Other"));
}

}  // namespace
}  // namespace kelvo
