#pragma once

#include <functional>

#include <boost/signals2/signal.hpp>

#include "recording/recording_policy.hpp"

namespace kelvo {

// The recording state the interface binds to: whether a session recording is being captured,
// the owner's mode and retention period. Main thread only. The capturing flag is set only
// through the recorder's capturing callback that the runtime installs.
class RecordingState {
 public:
  // What changing the owner's choices sets off.
  struct SideEffects {
    std::function<void()> finishRecording;  // the mode became off: close the open file
    std::function<void()> askUndecided;     // the mode became share: ask undecided connections
    std::function<void()> purge;            // the retention was set: delete expired files
  };

  // Without settings the mode reads off and changes persist nothing.
  RecordingState() = default;
  RecordingState(RecordingSettings& settings, SideEffects effects);

  bool isRecording() const { return isRecording_; }
  void setRecording(bool recording) {
    isRecording_ = recording;
    changed(recording);
  }
  boost::signals2::signal<void(bool)> changed;

  RecordingMode mode() const { return mode_; }
  // Persists a new mode first, then closes the open file (off) or asks for consent (share).
  // The same mode again does nothing.
  void setMode(RecordingMode mode);
  int retentionDays() const { return retentionDays_; }
  // Persists the period and deletes expired files, also when it is unchanged.
  void setRetentionDays(int days);
  boost::signals2::signal<void()> choicesChanged;

 private:
  RecordingSettings* settings_ = nullptr;
  SideEffects effects_;
  bool isRecording_ = false;
  RecordingMode mode_ = RecordingMode::off;
  int retentionDays_ = RecordingSettings::kDefaultRetentionDays;
};

}  // namespace kelvo
