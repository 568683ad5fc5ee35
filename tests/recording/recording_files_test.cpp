// The recorder over real MP4 files, on virtual time: recordings started within one second keep
// a file each.
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "recording/mp4_encoder.hpp"
#include "recording/recorder_fixture.hpp"
#include "support/temp_dir.hpp"

namespace kelvo {
namespace {

using platform::Task;

// Writers that encode one picture into their file when they close, or none when `empty`.
class EncoderWriterFactory final : public RecordingWriterFactory {
 public:
  Task<Expected<std::unique_ptr<RecordingWriter>, std::string>> start(
      std::filesystem::path file, std::optional<std::string> connectionId, std::string platformName,
      std::set<std::string>) override {
    auto encoder = Mp4Encoder::open(
        file, {.width = 64, .height = 48, .bitRate = 500000, .framesPerSecond = 8});
    if (!encoder) co_return Unexpected(encoder.error());
    co_return std::unique_ptr<RecordingWriter>(std::make_unique<Writer>(
        std::move(encoder.value()), std::move(connectionId), std::move(platformName), empty));
  }
  bool empty = false;

 private:
  class Writer final : public RecordingWriter {
   public:
    Writer(std::unique_ptr<Mp4Encoder> encoder, std::optional<std::string> connectionId,
           std::string platformName, bool empty)
        : encoder_(std::move(encoder)),
          connectionId_(std::move(connectionId)),
          platformName_(std::move(platformName)),
          empty_(empty) {}
    const std::optional<std::string>& connectionId() const override { return connectionId_; }
    void pause() override {}
    void resume() override {}
    double recordedSeconds() override { return 0; }
    Task<void> updateFilter(std::set<std::string>) override { co_return; }
    Task<std::optional<FinishedRecording>> finish() override {
      if (empty_) {
        encoder_->discard();
        co_return std::nullopt;
      }
      const auto picture = base::PixelImage::filled(64, 48, base::PixelFormat::bgrx, 200, 10, 10);
      if (!encoder_->add(picture, {}) || !encoder_->complete()) co_return std::nullopt;
      co_return FinishedRecording{.path = encoder_->path().string(),
                                  .connectionId = connectionId_,
                                  .platformName = platformName_,
                                  .durationSeconds = 0.125};
    }

   private:
    std::unique_ptr<Mp4Encoder> encoder_;
    std::optional<std::string> connectionId_;
    std::string platformName_;
    bool empty_;
  };
};

class RecordingFilesTest : public ::testing::Test {
 protected:
  RecordingFilesTest() {
    recorder.configure({.onFinished = [this](FinishedRecording recording, bool) -> Task<void> {
                          finished.push_back(recording.path);
                          co_return;
                        },
                        .onCapturingChanged = {}});
  }
  bool run(Task<void> task) { return testing::runTask(io, std::move(task)); }
  std::set<std::filesystem::path> filesOnDisk() const {
    std::set<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      files.insert(entry.path());
    }
    return files;
  }

  testing::TempDir folder;
  boost::asio::io_context io;
  platform::VirtualTime time;  // the wall clock stands still: every file starts in one second
  EncoderWriterFactory writers;
  std::vector<std::string> finished;
  LiveSessionRecorder recorder{
      testing::recorderServices(io, time, writers, folder.path(), RecordingMode::share)};
};

TEST_F(RecordingFilesTest, RecordingsStartedInOneSecondKeepAFileEach) {
  // The owner pauses and resumes within the second; then two connections of one platform act.
  ASSERT_TRUE(run(recorder.agentActed("c1", "Acme")));
  ASSERT_TRUE(run(recorder.finishNow(false)));
  ASSERT_TRUE(run(recorder.agentActed("c1", "Acme")));
  ASSERT_TRUE(run(recorder.agentActed("c2", "Acme")));
  // A file closed without frames takes only itself away.
  writers.empty = true;
  ASSERT_TRUE(run(recorder.agentActed("c3", "Acme")));
  ASSERT_TRUE(run(recorder.finishNow(false)));

  ASSERT_EQ(finished.size(), 3u);
  const std::set<std::filesystem::path> paths(finished.begin(), finished.end());
  EXPECT_EQ(paths.size(), 3u);
  EXPECT_EQ(filesOnDisk(), paths);
  for (const auto& path : paths) {
    EXPECT_TRUE(path.filename().string().ends_with(".mp4")) << path;
    EXPECT_GT(std::filesystem::file_size(path), 100u) << path;
  }
}

}  // namespace
}  // namespace kelvo
