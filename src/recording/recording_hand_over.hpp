#pragma once

#include <functional>

#include "recording/session_recording.hpp"

namespace kelvo {

// The recorder's onFinished that hands closed files to `uploader`, which must outlive it.
// The recorder counts a file open until this returns, and a quit waits for open files, so it
// returns only once the file is logged and, when it is to be uploaded, queued. A file closed
// at quit is handled there and then (no question, no upload); any other file's question to
// the owner and upload go on beside the agents' requests, which a rollover must not hold up.
std::function<platform::Task<void>(FinishedRecording, bool quitting)> handOverTo(
    RecordingUploader& uploader);

}  // namespace kelvo
