// The files a run leaves open are judged by the next start: those still there, not being
// written and short of a completed file's end are named once; nothing is changed or removed.
#include "recording/open_recordings.hpp"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/settings_store.hpp"
#include "recording/recording_file.hpp"
#include "support/temp_dir.hpp"

namespace kelvo {
namespace {

std::string bigEndian(std::uint32_t value) {
  std::string bytes;
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xff);
  return bytes;
}
// A box header of `size` and `type`, followed by `payload` zero bytes.
std::string box(std::uint32_t size, const std::string& type, std::size_t payload = 0) {
  return bigEndian(size) + type + std::string(payload, '\0');
}
std::string box(const std::string& type, std::size_t payload) {
  return box(static_cast<std::uint32_t>(8 + payload), type, payload);
}
// 'mfro' closing an 'mfra' of `indexSize` bytes.
std::string mfro(std::uint32_t indexSize) {
  return box(16, "mfro", 4) + bigEndian(indexSize);
}

const std::string kStart = box("ftyp", 20) + box("moov", 600);
const std::string kFragment = box("moof", 100) + box("mdat", 2000);
// A completed file's end: the index of its fragments, closed by 'mfro'.
const std::string kIndex = box(8 + 40 + 16, "mfra") + box("tfra", 32) + mfro(8 + 40 + 16);

bool endsComplete(const std::string& bytes) {
  testing::TempDir dir;
  const auto fd = openUnlessWritten(dir.write("f.mp4", bytes));
  EXPECT_TRUE(fd.valid());
  return kelvo::endsComplete(fd.get());
}

TEST(RecordingEndTest, AFileEndsCompleteOnlyWithTheIndexOfItsFragments) {
  const struct {
    const char* what;
    std::string bytes;
    bool complete;
  } cases[] = {
      {"completed", kStart + kFragment + kFragment + kIndex, true},
      {"cut after a fragment", kStart + kFragment + kFragment, false},
      {"cut inside a fragment", kStart + kFragment + kFragment.substr(0, 700), false},
      {"cut inside the index", kStart + kFragment + kIndex.substr(0, 30), false},
      {"header only", kStart, false},
      {"empty", "", false},
      {"shorter than the closing box", "mfro", false},
      {"closing box naming more than the file", kStart + mfro(1 << 30), false},
      {"closing box naming less than a box", kStart + kFragment + mfro(12), false},
      {"closing box naming something else", kStart + kFragment + mfro(2016 + 16), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(endsComplete(c.bytes), c.complete) << c.what;
  }
}

class OpenRecordingsTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  platform::SettingsStore settings{dir.path() / "defaults.json"};
};

TEST_F(OpenRecordingsTest, TheLastRunsFilesCutShortAreNamedOnceAndLeftAsTheyAre) {
  const std::string cutShort = kStart + kFragment;
  const auto killed = dir.write("Kelvo 2024-03-05 at 14.07.09 \u2014 Killed.mp4", cutShort);
  const auto closed =
      dir.write("Kelvo 2024-03-05 at 14.07.10 \u2014 Closed.mp4", kStart + kFragment + kIndex);
  const auto gone = dir.path() / "Kelvo 2024-03-05 at 14.07.11.mp4";
  const auto tooEarly =
      dir.write("Kelvo 2024-03-05 at 14.07.12 \u2014 Still noted.mp4", kStart + kFragment + kIndex);
  // A file of that name another program has since begun to write.
  auto writing = createNewFile(dir.path() / "Kelvo 2024-03-05 at 14.07.13.mp4");
  ASSERT_TRUE(writing);
  {
    OpenRecordings lastRun(settings);
    for (const auto& file : {killed, closed, gone, tooEarly, writing.value().path}) {
      lastRun.opened(file);
    }
    lastRun.closed(closed);
  }

  OpenRecordings thisRun(settings);
  EXPECT_EQ(thisRun.takeCutShort(dir.path()), std::vector<std::filesystem::path>{killed});
  EXPECT_TRUE(thisRun.takeCutShort(dir.path()).empty());
  EXPECT_FALSE(settings.get(OpenRecordings::kKey));
  EXPECT_EQ(std::filesystem::file_size(killed), cutShort.size());
  EXPECT_TRUE(std::filesystem::exists(tooEarly));
}

// The list is a setting anyone can edit: only a recording of the recordings folder is judged,
// never an owner's file it names elsewhere or under another name.
TEST_F(OpenRecordingsTest, OnlyRecordingsOfTheFolderAreJudged) {
  const auto folder = dir.path() / "Videos" / "Kelvo";
  const auto elsewhere = dir.path() / "Documents";
  std::filesystem::create_directories(folder / "inside");
  std::filesystem::create_directories(elsewhere);
  const struct {
    std::filesystem::path file;
    bool judged;
  } cases[] = {
      {folder / "Kelvo 2024-03-05 at 14.07.09.mp4", true},
      {folder / "Kelvo 2024-03-05 at 14.07.09 \u2014 Agent-One- beta.mp4", true},
      {folder / "Kelvo 2024-03-05 at 14.07.09 (2).mp4", true},
      {folder / "Kelvo 2024-03-05 at 14.07.09 \u2014 Acme (3).mp4", true},
      {folder / "inside" / ".." / "Kelvo 2024-03-05 at 14.07.10.mp4", true},
      {elsewhere / "Kelvo 2024-03-05 at 14.07.09.mp4", false},
      {folder / "inside" / "Kelvo 2024-03-05 at 14.07.09.mp4", false},
      {folder / ".." / "Kelvo 2024-03-05 at 14.07.09.mp4", false},
      {folder / "Kelvo 2024-03-05 at 14.07.09 copy.mp4", false},
      {folder / "Kelvo 2024-03-05 at 14.07.09 \u2014 .mp4", false},
      {folder / "Kelvo 2024-03-05 at 14.07.09 ().mp4", false},
      {folder / "Kelvo 2024-03-05 at 14.07.09.MP4", false},
      {folder / "Kelvo 2024-3-05 at 14.07.09.mp4", false},
      {folder / "Kelvo notes.mp4", false},
      {folder / "holiday.mp4", false},
  };
  {
    OpenRecordings lastRun(settings);
    for (const auto& c : cases) {
      std::filesystem::create_directories(c.file.parent_path());
      std::ofstream(c.file, std::ios::binary) << kStart + kFragment;
      lastRun.opened(c.file);
    }
  }
  const auto judged = OpenRecordings(settings).takeCutShort(folder / "");
  for (const auto& c : cases) {
    EXPECT_EQ(std::find(judged.begin(), judged.end(), c.file) != judged.end(), c.judged) << c.file;
    EXPECT_EQ(std::filesystem::file_size(c.file), (kStart + kFragment).size()) << c.file;
  }
}

TEST_F(OpenRecordingsTest, OnlyTheFilesStillOpenStayNoted) {
  OpenRecordings files(settings);
  files.opened("/videos/Kelvo a.mp4");
  files.opened("/videos/Kelvo b.mp4");
  files.closed("/videos/Kelvo a.mp4");
  files.closed("/videos/Kelvo never opened.mp4");
  EXPECT_EQ(settings.getArray(OpenRecordings::kKey),
            platform::SettingsValue::Array{"/videos/Kelvo b.mp4"});
  files.closed("/videos/Kelvo b.mp4");
  EXPECT_FALSE(settings.get(OpenRecordings::kKey));
  // What another version or a hand wrote there is read leniently.
  settings.setArray(OpenRecordings::kKey, {1, "relative.mp4", "/videos/Kelvo c.mp4"});
  files.opened("/videos/Kelvo d.mp4");
  EXPECT_EQ(settings.getArray(OpenRecordings::kKey),
            (platform::SettingsValue::Array{"/videos/Kelvo c.mp4", "/videos/Kelvo d.mp4"}));
}

}  // namespace
}  // namespace kelvo
