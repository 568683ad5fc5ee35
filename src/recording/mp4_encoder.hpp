#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/expected.hpp"
#include "base/pixel_image.hpp"
#include "recording/last_picture.hpp"

namespace kelvo {

// One H.264 (High profile) MP4 file written through FFmpeg with libx264: pictures are scaled to
// the file's size and encoded at the given average bit rate with a key frame every 80 frames.
// The file is a fragmented MP4: its header comes first and the frames follow in fragments of
// about kFragmentDuration, each written out as soon as the frame after it arrives, so the file
// plays up to its last fragment while it is written, after a crash or a kill, and while it
// uploads. The file is locked (recording_file.hpp) from its creation until it is completed or
// removed. One thread at a time.
class Mp4Encoder {
 public:
  struct Settings {
    int width = 0;
    int height = 0;
    std::int64_t bitRate = 0;
    int framesPerSecond = 8;
    int keyFrameInterval = 80;
  };

  static constexpr std::chrono::microseconds kFragmentDuration{1000000};

  // Creates the file and starts writing; the failure in words. The file is always a new one:
  // when `file` exists, a " (2)", " (3)" … is added to its name (path() tells).
  static Expected<std::unique_ptr<Mp4Encoder>, std::string> open(const std::filesystem::path& file,
                                                                 const Settings& settings);
  ~Mp4Encoder();
  Mp4Encoder(const Mp4Encoder&) = delete;
  Mp4Encoder& operator=(const Mp4Encoder&) = delete;

  // Encodes one picture (any size; scaled) shown from `at` on. False when encoding or writing
  // failed; the file then takes no more frames. With `changed`, the picture's rows outside it
  // are those of the last picture added, whose conversion is kept for them: the picture is
  // converted in bands of rows that meet in whole rows of both sizes, each scaled on its own.
  bool add(const base::PixelImage& picture, std::chrono::microseconds at,
           std::optional<RowSpan> changed = std::nullopt);
  // Encodes the last picture added again, shown from `at` on: the screen stood still. False
  // when no picture was added or encoding failed.
  bool repeat(std::chrono::microseconds at);
  // Flushes the encoder and completes the file (its last fragment and the index of the
  // fragments at its end). False when that failed; what was written stays.
  bool complete();
  // Stops writing and removes the file this encoder created (unless its name was given to
  // another file meanwhile).
  void discard();

  // The file created.
  const std::filesystem::path& path() const;

 private:
  struct Impl;
  explicit Mp4Encoder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo
