#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace kelvo {

// The FFmpeg functions the MP4 encoder calls, found in the FFmpeg libraries when the first
// recording starts instead of when the program starts: the libraries and theirs are about a
// hundred shared objects, whose loading made up most of the program's start-up time.
// Thread-safe; the libraries stay loaded until the process ends.
struct FfmpegLibrary {
  // The functions, or null when a library or one of the functions cannot be found (the same
  // answer for the whole process).
  static const FfmpegLibrary* get();

#define KELVO_FFMPEG_FUNCTION(name) decltype(&::name) name = nullptr;
#include "recording/ffmpeg_functions.inc"
#undef KELVO_FFMPEG_FUNCTION
};

}  // namespace kelvo
