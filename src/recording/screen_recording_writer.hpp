#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/screen_grabber.hpp"
#include "platform/workspace.hpp"
#include "recording/open_recordings.hpp"
#include "recording/recording_writer.hpp"

namespace kelvo {

// Writers that record the main screen into H.264 MP4 files: a thread of each writer grabs the
// screen at most kFramesPerSecond times a second with the excluded applications' windows and
// this program's own windows and overlays painted out, encodes only pictures that changed, and
// times them on the capture clock with pauses collapsed to one frame interval. Whenever windows
// may have changed (came, went, moved, or were given their owner) the excluded applications'
// processes are looked up again before the next picture, as a screenshot does. On a still
// screen the last picture is written again every kStillRepeat, so the file's fragments keep
// reaching the disk and the file lasts as long as the recording.
class ScreenRecordingWriterFactory final : public RecordingWriterFactory {
 public:
  static constexpr std::chrono::seconds kStillRepeat{1};

  struct Services {
    // A grabber of its own for each writer (it is used on the writer's thread).
    std::function<std::unique_ptr<platform::ScreenGrabber>()> newGrabber;
    platform::Workspace& workspace;  // any thread
    // Where each file is noted from its creation until it is complete or removed; a file that
    // could not be completed stays noted. None: not noted.
    OpenRecordings* openFiles = nullptr;
  };

  explicit ScreenRecordingWriterFactory(Services services) : services_(std::move(services)) {}

  platform::Task<Expected<std::unique_ptr<RecordingWriter>, std::string>> start(
      std::filesystem::path file, std::optional<std::string> connectionId, std::string platformName,
      std::set<std::string> excludedBundleIds) override;

 private:
  Services services_;
};

}  // namespace kelvo
