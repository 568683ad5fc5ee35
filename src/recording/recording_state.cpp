#include "recording/recording_state.hpp"

namespace kelvo {

RecordingState::RecordingState(RecordingSettings& settings, SideEffects effects)
    : settings_(&settings),
      effects_(std::move(effects)),
      mode_(settings.mode()),
      retentionDays_(settings.retentionDays()) {}

void RecordingState::setMode(RecordingMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  // Stored before the recorder hands the closed file over: the uploader reads the stored mode.
  if (settings_) settings_->setMode(mode);
  choicesChanged();
  if (mode == RecordingMode::off && effects_.finishRecording) effects_.finishRecording();
  if (mode == RecordingMode::share && effects_.askUndecided) effects_.askUndecided();
}

void RecordingState::setRetentionDays(int days) {
  retentionDays_ = days;
  if (settings_) settings_->setRetentionDays(days);
  choicesChanged();
  if (effects_.purge) effects_.purge();
}

}  // namespace kelvo
