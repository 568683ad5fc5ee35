// Real MP4 files written through FFmpeg, checked with ffprobe.
#include "recording/mp4_encoder.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "support/command_output.hpp"
#include "support/temp_dir.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;

constexpr int kFramesPerSecond = 8;

std::unique_ptr<Mp4Encoder> openEncoder(const std::filesystem::path& file, int width = 160,
                                        int height = 120) {
  auto opened = Mp4Encoder::open(file, Mp4Encoder::Settings{.width = width,
                                                            .height = height,
                                                            .bitRate = 500000,
                                                            .framesPerSecond = kFramesPerSecond,
                                                            .keyFrameInterval = 80});
  EXPECT_TRUE(opened) << (opened ? "" : opened.error());
  return opened ? std::move(opened.value()) : nullptr;
}

// `seconds` of pictures that change every frame, from `from` on.
void addSeconds(Mp4Encoder& encoder, int seconds, int from = 0) {
  for (int frame = from * kFramesPerSecond; frame < (from + seconds) * kFramesPerSecond; ++frame) {
    auto picture = platform::PixelImage::filled(160, 120, platform::PixelFormat::bgrx, 0, 0, 0);
    picture.fill({.x = (frame * 7) % 140, .y = 40, .width = 20, .height = 20}, 255, 255, 255);
    ASSERT_TRUE(
        encoder.add(picture, std::chrono::microseconds(frame * 1000000 / kFramesPerSecond)));
  }
}

// The duration ffprobe reads from the file's index and fragments; negative when it reads none.
double playableSeconds(const std::filesystem::path& file) {
  const auto output = testing::commandOutput(
      "ffprobe -v error -show_entries format=duration -of "
      "csv=p=0 '" +
      file.string() + "' 2>/dev/null");
  try {
    return std::stod(output);
  } catch (const std::exception&) {
    return -1;
  }
}

std::string bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Files started for one name never touch each other: each gets a name of its own, and one
// closed without frames removes only itself.
// Given the rows that changed, only the bands of rows they meet are converted again: what the
// file shows is the whole of each picture. In a file of half the pictures' size each band is
// scaled, in one of their size converted straight; either way the second change crosses from
// one band into the next.
TEST(Mp4EncoderTest, PicturesGivenWithTheirChangedRowsShowWhole) {
  for (const int scale : {1, 2}) {  // the file's size in halves of the picture's
    SCOPED_TRACE("file of " + std::to_string(scale) + "/2 the picture's size");
    const int width = 160 * scale;
    const int height = 120 * scale;
    testing::TempDir folder;
    const auto file = folder.path() / "rows.mp4";
    auto encoder = openEncoder(file, width, height);
    ASSERT_TRUE(encoder);
    auto picture = platform::PixelImage::filled(320, 240, platform::PixelFormat::bgrx, 0, 0, 0);
    picture.fill({.x = 0, .y = 20, .width = 320, .height = 20}, 255, 255, 255);
    ASSERT_TRUE(encoder->add(picture, 0us, RowSpan{0, 240}));
    picture.fill({.x = 0, .y = 110, .width = 320, .height = 40}, 255, 255, 255);
    ASSERT_TRUE(encoder->add(picture, 125000us, RowSpan{110, 150}));
    picture.fill({.x = 0, .y = 20, .width = 320, .height = 20}, 0, 0, 0);
    ASSERT_TRUE(encoder->add(picture, 250000us, RowSpan{20, 40}));
    ASSERT_TRUE(encoder->complete());

    const std::string frames = testing::commandOutput("ffmpeg -v error -i '" + file.string() +
                                                      "' -f rawvideo -pix_fmt gray - 2>/dev/null");
    const auto size = static_cast<std::size_t>(width * height);
    ASSERT_GE(frames.size(), size);
    const std::string last = frames.substr(frames.size() - size);
    // In half-size rows: the first band (1 to 63 scaled, 1 to 127 straight) stays dark, then
    // the white rows 55 to 75 across the bands' edge at 64, then dark again.
    for (int y : {5, 15, 45, 80, 110}) {
      EXPECT_LT(static_cast<unsigned char>(last[y * scale * width + width / 2]), 60)
          << "row " << y * scale;
    }
    for (int y : {57, 63, 64, 72}) {
      EXPECT_GT(static_cast<unsigned char>(last[y * scale * width + width / 2]), 200)
          << "row " << y * scale;
    }
  }
}

TEST(Mp4EncoderTest, FilesOfOneNameAreNumberedAndNeverOverwritten) {
  testing::TempDir folder;
  const auto wanted = folder.path() / "Kelvo 2024-03-05 at 14.07.09 \u2014 Acme.mp4";
  auto first = openEncoder(wanted);
  ASSERT_TRUE(first);
  addSeconds(*first, 1);
  ASSERT_TRUE(first->complete());
  const auto firstBytes = bytesOf(wanted);

  auto second = openEncoder(wanted);
  auto empty = openEncoder(wanted);
  ASSERT_TRUE(second && empty);
  EXPECT_EQ(second->path(), folder.path() / "Kelvo 2024-03-05 at 14.07.09 \u2014 Acme (2).mp4");
  EXPECT_EQ(empty->path(), folder.path() / "Kelvo 2024-03-05 at 14.07.09 \u2014 Acme (3).mp4");
  addSeconds(*second, 2);
  empty->discard();
  ASSERT_TRUE(second->complete());

  EXPECT_EQ(namesIn(folder.path()),
            (std::vector<std::string>{"Kelvo 2024-03-05 at 14.07.09 \u2014 Acme (2).mp4",
                                      "Kelvo 2024-03-05 at 14.07.09 \u2014 Acme.mp4"}));
  EXPECT_EQ(bytesOf(wanted), firstBytes);
  EXPECT_NEAR(playableSeconds(wanted), 1, 0.25);
  EXPECT_NEAR(playableSeconds(second->path()), 2, 0.25);
}

// A completed file carries its index in front of the pictures, so it plays while it uploads,
// and lasts from its first frame to one interval after its last, across still moments.
TEST(Mp4EncoderTest, ACompletedFileHasItsIndexFirst) {
  testing::TempDir folder;
  auto encoder = openEncoder(folder.path() / "Kelvo a.mp4");
  ASSERT_TRUE(encoder);
  // Only changed pictures are encoded: a second of frames, a still second, another second.
  addSeconds(*encoder, 1);
  addSeconds(*encoder, 1, 2);
  ASSERT_TRUE(encoder->complete());
  const auto bytes = bytesOf(folder.path() / "Kelvo a.mp4");
  const auto index = bytes.find("moov");
  ASSERT_NE(index, std::string::npos);
  EXPECT_LT(index, bytes.find("mdat"));
  EXPECT_NEAR(playableSeconds(folder.path() / "Kelvo a.mp4"), 3, 0.25);
  EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"Kelvo a.mp4"});
}

}  // namespace
}  // namespace kelvo
