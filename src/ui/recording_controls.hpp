#pragma once

#include <array>
#include <functional>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "recording/recording_state.hpp"

namespace kelvo {

// The owner's recording choices as the windows edit them (through the recording state, which
// persists them and runs their side effects), the capturing flag the tray shows, and the
// recordings folder. Main thread only.
class RecordingControls final {
 public:
  using Mode = RecordingMode;
  // In the order the picker offers them.
  static constexpr std::array<Mode, 3> kModes{Mode::off, Mode::local, Mode::share};

  RecordingControls(RecordingState& recording, std::function<void()> showFolder);

  bool isRecording() const { return recording_.isRecording(); }
  Mode mode() const { return recording_.mode(); }
  void setMode(Mode mode) { recording_.setMode(mode); }
  int retentionDays() const { return recording_.retentionDays(); }
  void setRetentionDays(int days) { recording_.setRetentionDays(days); }
  // Creates the recordings folder if need be and shows it in the file manager.
  void showRecordings() const {
    if (showFolder_) showFolder_();
  }

  // After the capturing flag or a choice changed.
  boost::signals2::signal<void()> changed;

 private:
  RecordingState& recording_;
  std::function<void()> showFolder_;
  boost::signals2::scoped_connection capturing_;
  boost::signals2::scoped_connection choices_;
};

}  // namespace kelvo
