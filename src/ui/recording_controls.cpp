#include "ui/recording_controls.hpp"

namespace kelvo {

RecordingControls::RecordingControls(RecordingState& recording, std::function<void()> showFolder)
    : recording_(recording), showFolder_(std::move(showFolder)) {
  capturing_ = recording_.changed.connect([this](bool) { changed(); });
  choices_ = recording_.choicesChanged.connect([this] { changed(); });
}

}  // namespace kelvo
