#include "recording/recording_hand_over.hpp"

namespace kelvo {

std::function<platform::Task<void>(FinishedRecording, bool quitting)> handOverTo(
    RecordingUploader& uploader) {
  return [&uploader](FinishedRecording recording, bool quitting) -> platform::Task<void> {
    if (quitting) {
      co_await uploader.handle(std::move(recording), true);
    } else {
      co_await uploader.handleDetached(std::move(recording));
    }
  };
}

}  // namespace kelvo
