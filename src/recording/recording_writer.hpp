#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/expected.hpp"
#include "platform/hop.hpp"
#include "recording/session_recording.hpp"

namespace kelvo {

// One recording file from its start to its close: captures the main screen without the
// excluded applications, encodes the frames into the file and drops the time of every pause
// but one frame interval.
//
// Used by one recorder at a time; pause(), resume() and recordedSeconds() return at once (their
// effect applies to the next frame), updateFilter() and finish() may suspend.
class RecordingWriter {
 public:
  virtual ~RecordingWriter() = default;

  virtual const std::optional<std::string>& connectionId() const = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  // Recorded (not paused) time of the file so far: from the first frame to the last one written;
  // 0 before the first frame.
  virtual double recordedSeconds() = 0;
  // Swaps the applications left out of the picture; failures are ignored.
  virtual platform::Task<void> updateFilter(std::set<std::string> excludedBundleIds) = 0;
  // Stops the capture and closes the file. The complete file's description, or none when it held
  // no frame (the file is then removed) or could not be completed. Called once.
  virtual platform::Task<std::optional<FinishedRecording>> finish() = 0;
};

// Starts writers on a new file named `file`, or with a number added to the name when that is
// taken (FinishedRecording tells the path). The failure is the reason, in words, that the
// recording did not start.
class RecordingWriterFactory {
 public:
  virtual ~RecordingWriterFactory() = default;
  virtual platform::Task<Expected<std::unique_ptr<RecordingWriter>, std::string>> start(
      std::filesystem::path file, std::optional<std::string> connectionId, std::string platformName,
      std::set<std::string> excludedBundleIds) = 0;
};

}  // namespace kelvo
