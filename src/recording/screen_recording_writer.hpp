#pragma once

#include <functional>
#include <memory>

#include "platform/screen_grabber.hpp"
#include "platform/workspace.hpp"
#include "recording/recording_writer.hpp"

namespace kelvo {

// Writers that record the main screen into H.264 MP4 files: a thread of each writer grabs the
// screen at most kFramesPerSecond times a second with the excluded applications' windows and
// this program's own windows and overlays painted out, encodes only pictures that changed, and
// times them on the capture clock with pauses collapsed to one frame interval.
class ScreenRecordingWriterFactory final : public RecordingWriterFactory {
 public:
  struct Services {
    // A grabber of its own for each writer (it is used on the writer's thread).
    std::function<std::unique_ptr<platform::ScreenGrabber>()> newGrabber;
    platform::Workspace& workspace;  // any thread
  };

  explicit ScreenRecordingWriterFactory(Services services) : services_(std::move(services)) {}

  platform::Task<Expected<std::unique_ptr<RecordingWriter>, std::string>> start(
      std::filesystem::path file, std::optional<std::string> connectionId, std::string platformName,
      std::set<std::string> excludedBundleIds) override;

 private:
  Services services_;
};

}  // namespace kelvo
