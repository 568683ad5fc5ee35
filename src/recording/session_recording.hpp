#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/task.hpp"

namespace kelvo {

// A closed recording file.
struct FinishedRecording {
  std::string path;
  std::optional<std::string> connectionId;
  std::string platformName;
  double durationSeconds = 0;
};

// The session recorder as the rest of the program sees it: it is configured once at start,
// told to finish an open recording on pause and on quit, and says whether a file is open.
class SessionRecorder {
 public:
  struct Configuration {
    // A recording was closed; `quitting` when the application is quitting. Awaited off the main
    // thread.
    std::function<platform::Task<void>(FinishedRecording, bool quitting)> onFinished;
    // Capturing started (true) or stopped (false). Called on the recorder's executor.
    std::function<void(bool capturing)> onCapturingChanged;
  };

  virtual ~SessionRecorder() = default;

  virtual platform::Executor executor() const = 0;
  // Replaces the configuration. On the recorder's executor.
  virtual void configure(Configuration configuration) = 0;
  // Finishes the open recording, if any; returns when it is finished. Never fails.
  virtual platform::Task<void> finishNow(bool quitting) = 0;
  // True from the start of a recording file until its closing begins. Any thread.
  virtual bool hasOpenFile() const = 0;
  // An agent looked at the screen: keeps a running recording from going idle; never starts one.
  virtual platform::Task<void> agentLooked() = 0;
  // An agent of the connection (none: unknown; the platform name empty when no granted
  // connection has the id) acted: starts, resumes, rolls over or extends a recording when
  // recording is on. Never fails.
  virtual platform::Task<void> agentActed(std::optional<std::string> connectionId,
                                          std::string platformName) = 0;
};

// Sends finished recordings to the service, or keeps them.
class RecordingUploader {
 public:
  virtual ~RecordingUploader() = default;
  // Where handle() and drain() run.
  virtual platform::Executor executor() const = 0;
  // Logs a finished recording and keeps, queues or asks about it; returns when all of that,
  // asking the owner and uploading included, is done.
  virtual platform::Task<void> handle(FinishedRecording recording, bool quitting) = 0;
  // The same, but returns once the recording is logged and, when it is to be uploaded, queued:
  // asking the owner and uploading go on afterwards on the uploader's executor.
  virtual platform::Task<void> handleDetached(FinishedRecording recording) = 0;
  // Uploads the pending queue once.
  virtual platform::Task<void> drain() = 0;
};

// Deletes recordings older than the retention period, and tells which recordings an unexpected
// end of this program cut short.
class RecordingRetention {
 public:
  virtual ~RecordingRetention() = default;
  // The number of files deleted. Synchronous; an error on one file is skipped, and a file that
  // a program is writing is never deleted.
  virtual int purge(std::chrono::system_clock::time_point now) = 0;
  // The names of the recordings this program was writing when it last ended without closing
  // them (they play up to their last fragment), each given by one call only. Nothing is removed
  // or changed. Synchronous; only before any recording starts.
  virtual std::vector<std::string> cutShort() = 0;
  // Makes the recordings folder the owner's alone when others may enter it (one an earlier
  // version made with the umask's mode). Synchronous; at start, before any recording.
  virtual void keepFolderPrivate() = 0;
};

}  // namespace kelvo
