#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/executor.hpp"
#include "recording/pending_uploads.hpp"
#include "recording/recording_connections.hpp"
#include "recording/recording_policy.hpp"
#include "recording/recording_service.hpp"
#include "recording/session_recording.hpp"

namespace kelvo {

namespace platform {
class SettingsStore;
}

// Notes every closed recording in the activity log and, when the owner's mode and the
// connection's consent allow it, uploads it: each recording goes through a queue kept in the
// settings (PendingUploads), so a failed upload is tried again by a later drain, also after a
// restart, up to kMaxAttempts times. One upload is create ("machines/recordings"), the PUT of
// the file to the address the service gave, and complete ("machines/recordings/complete").
// Files are never deleted or changed here.
//
// An actor: every operation hops onto its own serial executor, and each read-modify-write of
// the stored queue runs there without an await in between. Calls interleave at the network
// calls and the hops to the main thread; a drain asked for while one runs makes the running one
// go over the queue once more.
class QueuedRecordingUploader final : public RecordingUploader {
 public:
  static constexpr std::int64_t kMaxAttempts = 5;

  struct Services {
    platform::Executor executor;  // the uploader's own serial executor
    platform::Executor main;
    platform::SettingsStore& settings;
    RecordingService& service;
    RecordingConnections connections;  // main thread
    // The owner's mode as stored now. Any thread.
    std::function<RecordingMode()> mode;
    // Asks the owner whether recordings of the connection may be shared; true when the consent
    // was given and stored. Main thread.
    std::function<platform::Task<bool>(std::string connectionId)> askSharing;
    // A recording was handed over / uploaded (the terminal's lines). Main thread; may be empty.
    std::function<void(const std::string& path)> saved = {};
    std::function<void(const std::string& path)> uploaded = {};
  };

  explicit QueuedRecordingUploader(Services services);

  platform::Executor executor() const override { return services_.executor; }
  // Logs the recording, then keeps it, queues and uploads it, or asks the owner first. When
  // quitting it neither asks nor waits for the network: a queued recording waits for the next
  // drain.
  platform::Task<void> handle(FinishedRecording recording, bool quitting) override;
  platform::Task<void> handleDetached(FinishedRecording recording) override;
  platform::Task<void> drain() override;
  // Tells the service the connection's consent; true only for an answer of exactly 200.
  platform::Task<bool> sendSharing(std::string connectionId, bool shared);

  // The text the activity log shows for a reason code.
  static std::string explain(std::string_view reason);

 private:
  // What is left to do for a recording once it is logged (and queued).
  enum class FollowUp { none, drain, ask };
  platform::Task<FollowUp> noteHere(const FinishedRecording& recording, bool quitting);
  platform::Task<void> followUpHere(FollowUp next, const FinishedRecording& recording);
  platform::Task<void> drainHere();
  void enqueue(const FinishedRecording& recording);
  // The items to keep after one attempt each, in queue order.
  platform::Task<std::vector<PendingUpload>> send(std::vector<PendingUpload> batch);
  platform::Task<RecordingUploadOutcome> upload(const PendingUpload& item);
  platform::Task<void> onMain(std::function<void()> work);

  Services services_;
  bool draining_ = false;
  bool drainAgain_ = false;
};

}  // namespace kelvo
