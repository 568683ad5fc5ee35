#include "recording/recording_uploader.hpp"

#include "platform/localization.hpp"
#include "recording/recorder_fixture.hpp"
#include "recording/upload_fixture.hpp"

namespace kelvo {
namespace {

using platform::Task;
using testing::FakeRecordingService;

class RecordingUploaderTest : public ::testing::Test {
 protected:
  // Runs `task` until it can go no further; true when it ended.
  bool run(Task<void> task) { return testing::runTask(io, std::move(task)); }
  bool handle(FinishedRecording recording, bool quitting = false) {
    return run(uploader.handle(std::move(recording), quitting));
  }
  bool drain() { return run(uploader.drain()); }

  std::string file(const std::string& name, const std::string& bytes = "mp4 bytes") {
    return dir.write(name, bytes).string();
  }
  FinishedRecording recording(const std::string& path,
                              std::optional<std::string> connection = "c1") {
    return {
        .path = path, .connectionId = connection, .platformName = "Acme", .durationSeconds = 12.5};
  }
  std::vector<PendingUpload> queue() const { return PendingUploads::load(settings); }
  void seed(std::vector<PendingUpload> items) { PendingUploads::save(settings, items); }
  std::vector<std::string> summaries() const {
    std::vector<std::string> texts;
    for (const auto& entry : log) texts.push_back(entry.summary);
    return texts;
  }

  boost::asio::io_context io;
  testing::TempDir dir;
  platform::SettingsStore settings{dir.path() / "defaults.json"};
  FakeRecordingService service;
  std::vector<RecordingGrant> grants{{.id = "c1",
                                      .platformName = "Acme",
                                      .scopes = {AgentScope::record},
                                      .shareRecordings = true}};
  std::vector<RecordingLogEntry> log;
  RecordingMode mode = RecordingMode::share;
  std::vector<std::string> asked;
  bool consents = true;
  std::vector<std::string> uploadedPaths;
  QueuedRecordingUploader uploader{QueuedRecordingUploader::Services{
      .executor = io.get_executor(),
      .main = io.get_executor(),
      .settings = settings,
      .service = service,
      .connections = {.grants = [this] { return grants; },
                      .setShareRecordings = {},
                      .log = [this](RecordingLogEntry entry) { log.push_back(std::move(entry)); }},
      .mode = [this] { return mode; },
      .askSharing = [this](std::string id) -> Task<bool> {
        asked.push_back(id);
        co_return consents;
      },
      .saved = {},
      .uploaded = [this](const std::string& path) { uploadedPaths.push_back(path); },
  }};
};

TEST_F(RecordingUploaderTest, SharedRecordingIsCreatedSentAndCompletedInOrder) {
  const auto path = file("Kelvo a.mp4", "0123456789");
  ASSERT_TRUE(handle(recording(path)));

  EXPECT_EQ(
      service.calls,
      (std::vector<std::string>{
          R"(POST machines/recordings {"connectionId":"c1","durationSec":12.5,"sizeBytes":10})",
          "PUT https://uploads.example/r1 " + path,
          R"(POST machines/recordings/complete {"recordingId":"r1"})",
      }));
  EXPECT_EQ(summaries(), (std::vector<std::string>{L("recording.saved"), L("recording.uploaded")}));
  EXPECT_EQ(log[1], (RecordingLogEntry{"Acme", L("recording.uploaded"), "c1"}));
  EXPECT_EQ(uploadedPaths, std::vector<std::string>{path});
  EXPECT_EQ(settings.getData(PendingUploads::kKey), "[]");
}

// Recordings that stay on this computer: only the "saved" entry, nothing queued or sent.
TEST_F(RecordingUploaderTest, KeptRecordingsAreOnlyLogged) {
  struct Case {
    const char* name;
    RecordingMode mode;
    std::vector<AgentScope> scopes;
    std::optional<bool> share;
    std::optional<std::string> connection;
    bool quitting;
  };
  const Case cases[] = {
      {"no connection", RecordingMode::share, {AgentScope::record}, true, std::nullopt, false},
      {"local mode", RecordingMode::local, {AgentScope::record}, true, "c1", false},
      {"no record scope", RecordingMode::share, {AgentScope::screen}, true, "c1", false},
      {"declined", RecordingMode::share, {AgentScope::record}, false, "c1", false},
      {"unknown connection", RecordingMode::share, {AgentScope::record}, true, "c9", false},
      {"undecided while quitting",
       RecordingMode::share,
       {AgentScope::record},
       std::nullopt,
       "c1",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mode = c.mode;
    grants[0].scopes = c.scopes;
    grants[0].shareRecordings = c.share;
    log.clear();
    ASSERT_TRUE(handle(recording(file("Kelvo b.mp4"), c.connection), c.quitting));
    EXPECT_EQ(summaries(), std::vector<std::string>{L("recording.saved")});
    EXPECT_TRUE(service.calls.empty());
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(queue().empty());
  }
}

TEST_F(RecordingUploaderTest, QuittingQueuesWithoutSending) {
  ASSERT_TRUE(handle(recording(file("Kelvo q.mp4")), true));
  EXPECT_TRUE(service.calls.empty());
  ASSERT_EQ(queue().size(), 1U);
  EXPECT_EQ(queue()[0], (PendingUpload{dir.path() / "Kelvo q.mp4", "c1", 12.5, 0}));
}

TEST_F(RecordingUploaderTest, UndecidedConnectionIsAskedFirst) {
  grants[0].shareRecordings = std::nullopt;
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    consents = yes;
    asked.clear();
    service.calls.clear();
    ASSERT_TRUE(handle(recording(file("Kelvo u.mp4"))));
    EXPECT_EQ(asked, std::vector<std::string>{"c1"});
    EXPECT_EQ(service.calls.size(), yes ? 3U : 0U);
    EXPECT_TRUE(queue().empty());
  }
}

TEST_F(RecordingUploaderTest, FailingItemIsTriedFiveTimesThenDroppedSilently) {
  service.answers["machines/recordings"].assign(5, FakeRecordingService::answer(500));
  seed({{file("Kelvo r.mp4"), "c1", 3, 0}});
  for (std::int64_t attempts = 1; attempts <= 4; ++attempts) {
    ASSERT_TRUE(drain());
    ASSERT_EQ(queue().size(), 1U);
    EXPECT_EQ(queue()[0].attempts, attempts);
  }
  ASSERT_TRUE(drain());
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(service.calls.size(), 5U);
  EXPECT_TRUE(log.empty());
}

// One attempt, by what the service answers: the item stays with one more attempt (retry), or
// leaves the queue with the "kept" entry and the reason's text.
TEST_F(RecordingUploaderTest, OutcomeOfOneAttempt) {
  using Answer = RecordingService::Answer;
  struct Case {
    const char* name;
    Answer create;
    int put;
    Answer complete;
    std::optional<std::string> keptText;  // none: retried
    std::size_t calls;
  };
  const auto ok = FakeRecordingService::defaults("machines/recordings");
  const auto answer = &FakeRecordingService::answer;
  const Case cases[] = {
      {"no token or no answer", answer(0, ""), 200, answer(200, "{}"), std::nullopt, 1},
      {"no upload address", answer(201, R"({"recordingId":"r1"})"), 200, answer(200, "{}"),
       std::nullopt, 1},
      {"upload address not a string", answer(200, R"({"recordingId":"r1","uploadUrl":7})"), 200,
       answer(200, "{}"), std::nullopt, 1},
      {"transfer refused", ok, 403, answer(200, "{}"), std::nullopt, 2},
      {"transfer without answer", ok, 0, answer(200, "{}"), std::nullopt, 2},
      {"complete fails", ok, 200, answer(502, ""), std::nullopt, 3},
      {"storage unavailable", answer(503, R"({"error":{"code":"recordings_unavailable"}})"), 200,
       answer(200, "{}"), L("recording.reason.noStorage"), 1},
      {"not shared", answer(403, R"({"error":{"code":"recording_not_shared"}})"), 200,
       answer(200, "{}"), L("recording.reason.notShared"), 1},
      {"plain refusal", answer(404, "[1]"), 200, answer(200, "{}"), "http_404", 1},
      {"complete refused", ok, 200, answer(409, R"({"error":{"code":"already_done"}})"),
       "already_done", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.calls.clear();
    log.clear();
    service.answers["machines/recordings"] = {c.create};
    service.answers["machines/recordings/complete"] = {c.complete};
    service.putStatuses = {c.put};
    seed({{file("Kelvo o.mp4"), "c1", 3, 0}});
    ASSERT_TRUE(drain());
    EXPECT_EQ(service.calls.size(), c.calls);
    if (c.keptText) {
      EXPECT_TRUE(queue().empty());
      ASSERT_EQ(log.size(), 1U);
      EXPECT_EQ(log[0], (RecordingLogEntry{L("activity.app"), L("recording.keptLocal", *c.keptText),
                                           std::nullopt}));
    } else {
      ASSERT_EQ(queue().size(), 1U);
      EXPECT_EQ(queue()[0].attempts, 1);
      EXPECT_TRUE(log.empty());
    }
  }
}

TEST_F(RecordingUploaderTest, MissingEmptyOrIrregularFileIsKeptWithoutRequest) {
  const std::string paths[] = {(dir.path() / "gone.mp4").string(), file("Kelvo empty.mp4", ""),
                               dir.path().string()};
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    log.clear();
    seed({{path, "c1", 3, 0}});
    ASSERT_TRUE(drain());
    EXPECT_TRUE(service.calls.empty());
    EXPECT_TRUE(queue().empty());
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0].summary, L("recording.keptLocal", L("recording.reason.fileMissing")));
  }
}

TEST_F(RecordingUploaderTest, UploadOfARevokedConnectionNamesThePlatformGenerically) {
  seed({{file("Kelvo g.mp4"), "c1", 3, 2}});
  grants.clear();
  mode = RecordingMode::off;
  ASSERT_TRUE(drain());
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0], (RecordingLogEntry{L("common.platform"), L("recording.uploaded"), "c1"}));
}

// A damaged element costs only itself: the others are uploaded or kept, never overwritten.
TEST_F(RecordingUploaderTest, UnreadableQueueElementIsLeftOutAndTheRestKept) {
  const auto good = file("Kelvo k.mp4");
  service.answers["machines/recordings"] = {FakeRecordingService::answer(500)};
  settings.setData(
      PendingUploads::kKey,
      R"([{"path":"/x.mp4","connectionId":"c1","durationSec":1},)"
      R"({"path":")" +
          good +
          R"(","connectionId":"c1","durationSec":2,"attempts":1},)"
          R"(7,{"path":"/y.mp4","connectionId":"c1","durationSec":"3","attempts":0}])");
  ASSERT_TRUE(drain());
  ASSERT_EQ(queue().size(), 1U);
  EXPECT_EQ(queue()[0], (PendingUpload{good, "c1", 2, 2}));

  for (const char* stored : {"{}", "not json", R"({"path":"a"})"}) {
    settings.setData(PendingUploads::kKey, stored);
    EXPECT_TRUE(queue().empty()) << stored;
  }
}

TEST_F(RecordingUploaderTest, DrainAskedDuringADrainMakesOneMorePassAndKeepsNewItems) {
  testing::Gate gate(io);
  service.gate = &gate;
  service.answers["machines/recordings"] = {FakeRecordingService::answer(500)};
  seed({{file("Kelvo 1.mp4"), "c1", 3, 0}});
  EXPECT_FALSE(drain());
  EXPECT_TRUE(drain());  // returns at once
  EXPECT_TRUE(drain());
  mode = RecordingMode::local;  // queued below by hand, as a recording handled meanwhile would be
  auto stored = queue();
  stored.push_back({file("Kelvo 2.mp4"), "c1", 4, 0});
  seed(stored);
  service.gate = nullptr;
  gate.open();
  io.restart();
  io.poll();
  // First pass: item 1 fails (attempt 1), item 2 is carried over; the one repeat uploads both.
  EXPECT_EQ(service.calls.size(), 1U + 3U + 3U);
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(uploadedPaths.size(), 2U);
}

TEST_F(RecordingUploaderTest, SharingIsAcceptedOnlyWithStatus200) {
  for (const int status : {200, 201, 0}) {
    SCOPED_TRACE(status);
    service.answers["machines/recordings/sharing"] = {FakeRecordingService::answer(status)};
    bool accepted = false;
    ASSERT_TRUE(
        run([&]() -> Task<void> { accepted = co_await uploader.sendSharing("c1", true); }()));
    EXPECT_EQ(accepted, status == 200);
    EXPECT_EQ(service.calls.back(),
              R"(POST machines/recordings/sharing {"connectionId":"c1","shared":true})");
  }
}

}  // namespace
}  // namespace kelvo
