// Recordings left without an index by a program that never closed them are found by their
// top-level boxes and removed; nothing else in the folder is touched.
#include "recording/unfinished_recordings.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/posix_file.hpp"
#include "recording/mp4_encoder.hpp"
#include "support/temp_dir.hpp"

namespace kelvo {
namespace {

// A box header of `size` (32 bits) and `type`, followed by `payload` zero bytes.
std::string box(std::uint32_t size, const std::string& type, std::size_t payload = 0) {
  std::string bytes;
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((size >> shift) & 0xff);
  return bytes + type + std::string(payload, '\0');
}
std::string box(const std::string& type, std::size_t payload) {
  return box(static_cast<std::uint32_t>(8 + payload), type, payload);
}

const std::string kFtyp = box("ftyp", 24);
// What a program killed while recording leaves: the header and a data box open to the end.
const std::string kKilled = kFtyp + box("free", 0) + box(0, "mdat", 500);
const std::string kComplete = kFtyp + box("moov", 300) + box("free", 0) + box("mdat", 500);

Mp4Index indexOf(const std::filesystem::path& file) {
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(fd.valid()) << file;
  return readMp4Index(fd.get());
}

TEST(Mp4IndexTest, TopLevelBoxes) {
  const std::string huge64 = box(1, "mdat") + std::string(8, '\xff');
  const struct {
    const char* what;
    std::string bytes;
    Mp4Index expected;
  } cases[] = {
      {"empty file", "", Mp4Index::missing},
      {"header only", kFtyp, Mp4Index::missing},
      {"killed while recording", kKilled, Mp4Index::missing},
      {"index in front", kComplete, Mp4Index::present},
      {"index at the end", kFtyp + box("mdat", 500) + box("moov", 300), Mp4Index::present},
      {"box cut off", kFtyp + box(5000, "mdat", 100) + box("moov", 30), Mp4Index::missing},
      {"index cut off", kFtyp + box(5000, "moov", 100), Mp4Index::missing},
      {"huge 64-bit size", kFtyp + huge64 + box("moov", 30), Mp4Index::missing},
      {"64-bit size cut off", kFtyp + box(1, "mdat"), Mp4Index::missing},
      {"huge 32-bit size", kFtyp + box(0xffffffff, "mdat", 10), Mp4Index::missing},
      {"not an MP4", "hello, this is text and not a video", Mp4Index::unknown},
      {"box smaller than its header", kFtyp + box(4, "free", 30), Mp4Index::unknown},
      {"64-bit size below its header", kFtyp + box(1, "mdat") + std::string(7, '\0') + "\x08",
       Mp4Index::unknown},
      {"too many boxes",
       kFtyp +
           [] {
             std::string many;
             for (int i = 0; i < kMaxTopLevelBoxes; ++i) many += box("free", 0);
             return many + box("moov", 10);
           }(),
       Mp4Index::unknown},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    EXPECT_EQ(indexOf(dir.write("file.mp4", c.bytes)), c.expected) << c.what;
  }
}

// The encoder's own file: what is on disk while it records (all a kill leaves) has no index;
// the completed file has one.
TEST(Mp4IndexTest, ARecordingHasItsIndexOnlyOnceCompleted) {
  testing::TempDir dir;
  auto opened = Mp4Encoder::open(dir.path() / "a.mp4", {.width = 160,
                                                        .height = 120,
                                                        .bitRate = 500000,
                                                        .framesPerSecond = 8,
                                                        .keyFrameInterval = 80});
  ASSERT_TRUE(opened) << opened.error();
  auto& encoder = *opened.value();
  for (int frame = 0; frame < 40; ++frame) {
    auto picture = platform::PixelImage::filled(160, 120, platform::PixelFormat::bgrx, 0, 0, 0);
    picture.fill({.x = frame * 3, .y = 40, .width = 20, .height = 20}, 255, 255, 255);
    ASSERT_TRUE(encoder.add(picture, std::chrono::microseconds(frame * 125000)));
  }
  std::filesystem::copy_file(encoder.path(), dir.path() / "killed.mp4");
  ASSERT_TRUE(encoder.complete());
  EXPECT_EQ(indexOf(dir.path() / "killed.mp4"), Mp4Index::missing);
  EXPECT_EQ(indexOf(encoder.path()), Mp4Index::present);
}

TEST(UnfinishedRecordingsTest, OnlyThisProgramsUnplayableRecordingsAreRemoved) {
  testing::TempDir dir, outside;
  const auto folder = dir.path();
  const std::string killed = "Kelvo 2024-03-05 at 14.07.09.mp4";
  const std::string killedNumbered = "Kelvo 2024-03-05 at 14.07.09 \u2014 Acme (2).mp4";
  const std::string empty = "Kelvo 2024-03-05 at 14.07.10 \u2014 Acme.mp4";
  dir.write(killed, kKilled);
  dir.write(killedNumbered, kKilled);
  dir.write(empty, "");
  const struct {
    std::string name;
    std::string bytes;
  } kept[] = {
      {"Kelvo 2024-03-05 at 14.07.11.mp4", kComplete},
      {"Kelvo 2024-03-05 at 14.07.12.mp4", "not a video of this program"},
      {"holiday.mp4", kKilled},
      {"Kelvo notes.mp4", kKilled},
      {"Kelvo 2024-03-05 at 14.07.13.mov", kKilled},
      {".Kelvo 2024-03-05 at 14.07.14.mp4", kKilled},
  };
  for (const auto& file : kept) dir.write(file.name, file.bytes);
  // A link to an unplayable file elsewhere, and a folder of a recording's name.
  const auto target = outside.write("elsewhere.mp4", kKilled);
  const std::string link = "Kelvo 2024-03-05 at 14.07.15.mp4";
  std::filesystem::create_symlink(target, folder / link);
  const std::string subfolder = "Kelvo 2024-03-05 at 14.07.16.mp4";
  std::filesystem::create_directory(folder / subfolder);

  auto removed = removeUnfinishedRecordings(folder);
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{killedNumbered, killed, empty}));
  for (const auto& name : {killed, killedNumbered, empty}) {
    EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
  }
  for (const auto& file : kept)
    EXPECT_TRUE(std::filesystem::exists(folder / file.name)) << file.name;
  EXPECT_TRUE(std::filesystem::is_symlink(folder / link));
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_TRUE(std::filesystem::is_directory(folder / subfolder));
  EXPECT_TRUE(removeUnfinishedRecordings(dir.path() / "missing").empty());
}

}  // namespace
}  // namespace kelvo
