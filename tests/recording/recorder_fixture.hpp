#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "platform/virtual_clock.hpp"
#include "recording/live_session_recorder.hpp"

namespace kelvo::testing {

// What a fake writer went through; kept by the factory after the recorder dropped the writer.
struct FakeFile {
  std::filesystem::path path;
  std::optional<std::string> connectionId;
  std::string platformName;
  std::set<std::string> excluded;
  std::vector<std::set<std::string>> filterUpdates;
  int pauses = 0;
  int resumes = 0;
  bool capturing = true;
  bool finished = false;
  bool empty = false;  // closes without a recording, as a file without frames does
  // Recorded time: counted on the virtual clock while capturing.
  platform::Duration recorded{};
  platform::Duration since{};
};

// Writers that record what they are told and count recorded time on the virtual clock.
class FakeWriterFactory final : public RecordingWriterFactory {
 public:
  explicit FakeWriterFactory(platform::Clock& clock) : clock_(clock) {}

  platform::Task<Expected<std::unique_ptr<RecordingWriter>, std::string>> start(
      std::filesystem::path file, std::optional<std::string> connectionId, std::string platformName,
      std::set<std::string> excluded) override {
    if (failWith) co_return Unexpected(*failWith);
    auto state = std::make_shared<FakeFile>();
    state->path = std::move(file);
    state->connectionId = std::move(connectionId);
    state->platformName = std::move(platformName);
    state->excluded = std::move(excluded);
    state->since = clock_.now();
    files.push_back(state);
    co_return std::unique_ptr<RecordingWriter>(std::make_unique<Writer>(state, clock_));
  }

  std::optional<std::string> failWith;
  std::vector<std::shared_ptr<FakeFile>> files;

 private:
  class Writer final : public RecordingWriter {
   public:
    Writer(std::shared_ptr<FakeFile> state, platform::Clock& clock)
        : state_(std::move(state)), clock_(clock) {}
    const std::optional<std::string>& connectionId() const override { return state_->connectionId; }
    void pause() override {
      settle();
      state_->capturing = false;
      ++state_->pauses;
    }
    void resume() override {
      settle();
      state_->capturing = true;
      ++state_->resumes;
    }
    double recordedSeconds() override {
      settle();
      return std::chrono::duration<double>(state_->recorded).count();
    }
    platform::Task<void> updateFilter(std::set<std::string> excluded) override {
      state_->filterUpdates.push_back(std::move(excluded));
      co_return;
    }
    platform::Task<std::optional<FinishedRecording>> finish() override {
      settle();
      state_->finished = true;
      state_->capturing = false;
      if (state_->empty) co_return std::nullopt;
      co_return FinishedRecording{.path = state_->path.string(),
                                  .connectionId = state_->connectionId,
                                  .platformName = state_->platformName,
                                  .durationSeconds = recordedSeconds()};
    }

   private:
    void settle() {
      const auto now = clock_.now();
      if (state_->capturing) state_->recorded += now - state_->since;
      state_->since = now;
    }
    std::shared_ptr<FakeFile> state_;
    platform::Clock& clock_;
  };

  platform::Clock& clock_;
};

// Runs `task` on `io` until it can go no further; true when it ended.
inline bool runTask(boost::asio::io_context& io, platform::Task<void> task) {
  auto done = std::make_shared<bool>(false);
  boost::asio::co_spawn(io, std::move(task), [done](std::exception_ptr) { *done = true; });
  io.restart();
  io.poll();
  return *done;
}

// A recorder's services on `io` and virtual time that record in `mode` whenever an agent acts,
// into `folder`, with nothing hidden.
inline LiveSessionRecorder::Services recorderServices(boost::asio::io_context& io,
                                                      platform::VirtualTime& time,
                                                      RecordingWriterFactory& writers,
                                                      std::filesystem::path folder,
                                                      RecordingMode mode) {
  return LiveSessionRecorder::Services{
      .executor = io.get_executor(),
      .continuous = time.continuous(),
      .wall = time.wall(),
      .writers = writers,
      .mode = [mode] { return mode; },
      .folder = [folder] { return folder; },
      .screenAccess = [] { return true; },
      .excludedBundleIds = []() -> platform::Task<std::set<std::string>> {
        co_return std::set<std::string>{};
      },
      .systemLog = [](const std::string&) {},
  };
}

}  // namespace kelvo::testing
