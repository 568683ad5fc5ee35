#pragma once

#include <boost/signals2/signal.hpp>

namespace kelvo {

// Whether a session recording is being captured, for the interface. Main thread only; set only
// through the recorder's capturing callback that the runtime installs.
class RecordingState {
 public:
  bool isRecording() const { return isRecording_; }
  void setRecording(bool recording) {
    isRecording_ = recording;
    changed(recording);
  }
  boost::signals2::signal<void(bool)> changed;

 private:
  bool isRecording_ = false;
};

}  // namespace kelvo
