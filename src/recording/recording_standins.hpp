#pragma once

#include "recording/session_recording.hpp"

namespace kelvo {

// The recording services of a build that does not record yet: the recorder never opens a file,
// the upload queue is always empty and there is nothing to clean up.
class InactiveSessionRecorder final : public SessionRecorder {
 public:
  explicit InactiveSessionRecorder(platform::Executor executor) : executor_(std::move(executor)) {}
  platform::Executor executor() const override { return executor_; }
  void configure(Configuration configuration) override {
    configuration_ = std::move(configuration);
  }
  platform::Task<void> finishNow(bool) override { co_return; }
  bool hasOpenFile() const override { return false; }
  platform::Task<void> agentLooked() override { co_return; }
  platform::Task<void> agentActed(std::optional<std::string>, std::string) override { co_return; }

 private:
  platform::Executor executor_;
  Configuration configuration_;
};

class EmptyRecordingUploader final : public RecordingUploader {
 public:
  explicit EmptyRecordingUploader(platform::Executor executor) : executor_(std::move(executor)) {}
  platform::Executor executor() const override { return executor_; }
  platform::Task<void> handle(FinishedRecording, bool) override { co_return; }
  platform::Task<void> drain() override { co_return; }

 private:
  platform::Executor executor_;
};

}  // namespace kelvo
