// The recorder wired to the uploader as the program wires them, with the main thread a context
// of its own that the test runs when it chooses: a file stays counted as open, and so holds a
// quit, until its "saved" entry and its queue item are written, but not for the upload.
#include "recording/recording_hand_over.hpp"

#include <fstream>

#include <boost/asio/co_spawn.hpp>

#include "platform/localization.hpp"
#include "recording/recorder_fixture.hpp"
#include "recording/recording_uploader.hpp"
#include "recording/upload_fixture.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using platform::Task;

class RecordingHandOverTest : public ::testing::Test {
 protected:
  RecordingHandOverTest() {
    recorder.configure({.onFinished = handOverTo(uploader), .onCapturingChanged = {}});
  }

  // Runs the recorder's and uploader's executor (not the main thread) until it has no work.
  void pollRecorder() {
    io.restart();
    io.poll();
  }
  // Runs both until neither has work.
  void settle() {
    std::size_t ran = 0;
    do {
      io.restart();
      main.restart();
      ran = io.poll() + main.poll();
    } while (ran > 0);
  }
  std::shared_ptr<bool> spawn(Task<void> task) {
    auto done = std::make_shared<bool>(false);
    boost::asio::co_spawn(io, std::move(task), [done](std::exception_ptr) { *done = true; });
    return done;
  }
  // Acts, then lets the file go idle and reach its close, running only the recorder.
  void actAndLetTheFileClose() {
    auto acted = spawn(recorder.agentActed("c1", "Acme"));
    settle();
    ASSERT_TRUE(*acted);
    std::ofstream(writers.files.at(0)->path) << "mp4 bytes";
    time.advance(RecordingPlan::kIdleTimeout + RecordingPlan::kResumeWindow,
                 [this] { pollRecorder(); });
  }

  boost::asio::io_context io;
  boost::asio::io_context main;
  platform::VirtualTime time;
  testing::TempDir dir;
  platform::SettingsStore settings{dir.path() / "defaults.json"};
  testing::FakeRecordingService service;
  testing::Gate network{io};
  testing::FakeWriterFactory writers{time.continuous()};
  std::vector<RecordingLogEntry> log;
  QueuedRecordingUploader uploader{QueuedRecordingUploader::Services{
      .executor = io.get_executor(),
      .main = main.get_executor(),
      .settings = settings,
      .service = service,
      .connections = {.grants =
                          [] {
                            return std::vector<RecordingGrant>{{.id = "c1",
                                                                .platformName = "Acme",
                                                                .scopes = {AgentScope::record},
                                                                .shareRecordings = true}};
                          },
                      .setShareRecordings = {},
                      .log = [this](RecordingLogEntry entry) { log.push_back(std::move(entry)); }},
      .mode = [] { return RecordingMode::share; },
      .askSharing = [](std::string) -> Task<bool> { co_return false; },
  }};
  LiveSessionRecorder recorder{
      testing::recorderServices(io, time, writers, dir.path(), RecordingMode::share)};
};

TEST_F(RecordingHandOverTest, AFileClosedJustBeforeAQuitIsLoggedAndQueuedBeforeTheQuitEnds) {
  service.gate = &network;  // the upload never gets an answer
  actAndLetTheFileClose();
  ASSERT_TRUE(writers.files[0]->finished);
  // The close timer closed the file; its handling waits for the main thread.
  EXPECT_TRUE(recorder.hasOpenFile());
  auto quit = spawn(recorder.finishNow(true));
  pollRecorder();
  EXPECT_FALSE(*quit);

  settle();
  EXPECT_TRUE(*quit);
  EXPECT_FALSE(recorder.hasOpenFile());
  EXPECT_EQ(log, (std::vector<RecordingLogEntry>{{"Acme", L("recording.saved"), "c1"}}));
  ASSERT_EQ(PendingUploads::load(settings).size(), 1u);
  EXPECT_EQ(PendingUploads::load(settings)[0].path, writers.files[0]->path);
  // The upload under way holds nothing: it goes on beside.
  EXPECT_EQ(service.calls.size(), 1u);
}

TEST_F(RecordingHandOverTest, TheUploadGoesOnAfterTheFileCountsAsClosed) {
  service.gate = &network;
  actAndLetTheFileClose();
  settle();
  EXPECT_FALSE(recorder.hasOpenFile());
  EXPECT_EQ(service.calls.size(), 1u);  // create, held
  network.open();
  settle();
  EXPECT_EQ(service.calls.size(), 3u);
  EXPECT_TRUE(PendingUploads::load(settings).empty());
}

}  // namespace
}  // namespace kelvo
