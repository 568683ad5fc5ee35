// Real MP4 files written through FFmpeg, checked with ffprobe.
#include "recording/mp4_encoder.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "recording/open_recordings.hpp"
#include "recording/recording_file.hpp"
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

// Picture `frame` of a square moving across.
base::PixelImage movingPicture(int frame) {
  auto picture = base::PixelImage::filled(160, 120, base::PixelFormat::bgrx, 0, 0, 0);
  picture.fill({.x = (frame * 7) % 140, .y = 40, .width = 20, .height = 20}, 255, 255, 255);
  return picture;
}

// `seconds` of pictures that change every frame, from `from` on.
void addSeconds(Mp4Encoder& encoder, int seconds, int from = 0) {
  for (int frame = from * kFramesPerSecond; frame < (from + seconds) * kFramesPerSecond; ++frame) {
    ASSERT_TRUE(encoder.add(movingPicture(frame),
                            std::chrono::microseconds(frame * 1000000 / kFramesPerSecond)));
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

bool endsComplete(const std::filesystem::path& file) {
  const auto fd = openUnlessWritten(file);
  return fd.valid() && kelvo::endsComplete(fd.get());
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
    auto picture = base::PixelImage::filled(320, 240, base::PixelFormat::bgrx, 0, 0, 0);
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

// One new file "Kelvo a.mp4" being written.
class Mp4FileTest : public ::testing::Test {
 protected:
  testing::TempDir folder;
  const std::filesystem::path file = folder.path() / "Kelvo a.mp4";
  std::unique_ptr<Mp4Encoder> encoder = openEncoder(file);
};

// A completed file carries its header in front of the pictures, so it plays while it uploads,
// and lasts from its first frame to one interval after its last, across still moments; it ends
// with the index of its fragments.
TEST_F(Mp4FileTest, ACompletedFileHasItsHeaderFirst) {
  ASSERT_TRUE(encoder);
  // Only changed pictures are encoded: a second of frames, a still second, another second.
  addSeconds(*encoder, 1);
  addSeconds(*encoder, 1, 2);
  ASSERT_TRUE(encoder->complete());
  const auto bytes = bytesOf(file);
  const auto index = bytes.find("moov");
  ASSERT_NE(index, std::string::npos);
  EXPECT_LT(index, bytes.find("mdat"));
  EXPECT_NEAR(playableSeconds(file), 3, 0.25);
  EXPECT_TRUE(endsComplete(file));
  EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"Kelvo a.mp4"});
}

// What a kill leaves while the file is written: every fragment the next frame closed plays,
// without the index a completed file ends with.
TEST_F(Mp4FileTest, AFileCutShortPlaysUpToItsLastFragment) {
  ASSERT_TRUE(encoder);
  addSeconds(*encoder, 3);
  const auto cut = folder.path() / "cut.mp4";
  std::filesystem::copy_file(file, cut);
  // Fragments of a second each, or less where a key frame begins one: the first two are there,
  // the last is still open.
  const double played = playableSeconds(cut);
  EXPECT_GE(played, 1.99);
  EXPECT_LT(played, 2.9);
  EXPECT_FALSE(endsComplete(cut));
  EXPECT_TRUE(encoder->repeat(3s));
  ASSERT_TRUE(encoder->complete());
  EXPECT_NEAR(playableSeconds(file), 3.125, 0.05);
}

// The file lasts as long as its frames say however unevenly they come: a still screen after the
// first frame does not push the pictures later. The frame after a still moment, the first of a
// new second, and the last.
TEST_F(Mp4FileTest, UnevenFrameTimesKeepTheFilesLength) {
  ASSERT_TRUE(encoder);
  ASSERT_TRUE(encoder->add(movingPicture(0), 0us));
  for (int frame = 1; frame <= 16; ++frame) {
    ASSERT_TRUE(encoder->add(movingPicture(frame), 800000us + (frame - 1) * 125000us));
  }
  ASSERT_TRUE(encoder->complete());
  const std::string times = testing::commandOutput(
      "ffprobe -v error -show_entries stream=start_time -show_entries format=duration "
      "-of csv=p=0 '" +
      file.string() + "' 2>/dev/null");
  double start = -1, duration = -1;
  ASSERT_EQ(std::sscanf(times.c_str(), "%lf %lf", &start, &duration), 2) << times;
  EXPECT_NEAR(start, 0, 0.01);
  EXPECT_NEAR(duration, 0.8 + 15 * 0.125 + 0.125, 0.01);
}

}  // namespace
}  // namespace kelvo
