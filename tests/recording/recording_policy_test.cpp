#include "recording/recording_policy.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "platform/settings_store.hpp"
#include "recording/recording_file.hpp"
#include "support/temp_dir.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;

TEST(RecordingPolicyTest, SettingsReadUnknownValuesAsOffAndSevenDays) {
  testing::TempDir folder("kelvo-rec");
  platform::SettingsStore store(folder.path() / "defaults.json");
  RecordingSettings settings(store, folder.path());
  EXPECT_EQ(settings.mode(), RecordingMode::off);
  EXPECT_EQ(settings.retentionDays(), 7);
  for (const auto& [raw, mode] :
       {std::pair{"", RecordingMode::off}, std::pair{"Share", RecordingMode::off},
        std::pair{"none", RecordingMode::off}, std::pair{"local", RecordingMode::local},
        std::pair{"share", RecordingMode::share}}) {
    store.setString(RecordingSettings::kModeKey, raw);
    EXPECT_EQ(settings.mode(), mode) << raw;
  }
  settings.setRetentionDays(5);
  EXPECT_EQ(store.getInteger(RecordingSettings::kRetentionKey), 5);
  EXPECT_EQ(settings.retentionDays(), 7);
  settings.setRetentionDays(30);
  EXPECT_EQ(settings.retentionDays(), 30);
}

TEST(RecordingPolicyTest, VideosFolderFollowsUserDirs) {
  const std::filesystem::path home = "/home/ann";
  EXPECT_EQ(RecordingSettings::videosFolder("", home), "/home/ann/Videos");
  EXPECT_EQ(RecordingSettings::videosFolder("# comment\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n", home),
            "/home/ann/Filme");
  EXPECT_EQ(RecordingSettings::videosFolder("XDG_VIDEOS_DIR=\"/media/clips\"", home),
            "/media/clips");
  // A relative path is not a valid entry.
  EXPECT_EQ(RecordingSettings::videosFolder("XDG_VIDEOS_DIR=\"clips\"", home), "/home/ann/Videos");
}

TEST(RecordingPolicyTest, SizeAndBitRate) {
  struct Case {
    std::int64_t width, height, wantWidth, wantHeight;
  };
  for (const auto& c : {Case{1512, 982, 1512, 982}, Case{2560, 1600, 2304, 1440},
                        Case{3840, 2160, 2560, 1440}, Case{1365, 767, 1364, 766}, Case{1, 1, 2, 2},
                        Case{2000, 1440, 2000, 1440}, Case{2000, 1441, 1998, 1440}}) {
    EXPECT_EQ(RecordingPlan::size(c.width, c.height),
              (RecordingPlan::Size{c.wantWidth, c.wantHeight}))
        << c.width << "x" << c.height;
  }
  EXPECT_EQ(RecordingPlan::bitRate(800, 600), 500000);
  EXPECT_EQ(RecordingPlan::bitRate(2304, 1440), 2654208);
}

TEST(RecordingPolicyTest, FileNames) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 2024-03-05 14:07:09 UTC
  const auto start = std::chrono::system_clock::time_point(1709647629s);
  EXPECT_EQ(RecordingPlan::fileName(start, "Agent/One: beta"),
            "Kelvo 2024-03-05 at 14.07.09 \u2014 Agent-One- beta.mp4");
  EXPECT_EQ(RecordingPlan::fileName(start, ""), "Kelvo 2024-03-05 at 14.07.09.mp4");
  EXPECT_EQ(RecordingPlan::fileName(start, "   \n"), "Kelvo 2024-03-05 at 14.07.09.mp4");
  EXPECT_EQ(RecordingPlan::fileName(start, "  " + std::string(80, 'x') + "  "),
            "Kelvo 2024-03-05 at 14.07.09 \u2014 " + std::string(60, 'x') + ".mp4");
}

// Names from the service as they may come: the platform part of the file name never holds a
// control character or a slash, and the whole name fits 255 bytes, cut at a character's end.
TEST(RecordingPolicyTest, FileNamesFromAnyPlatformName) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const auto start = std::chrono::system_clock::time_point(1709647629s);
  const std::string prefix = "Kelvo 2024-03-05 at 14.07.09 \u2014 ";
  const auto repeat = [](const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  const std::string face = "\U0001F600";            // four bytes
  const std::string flag = "\U0001F1E9\U0001F1EA";  // one character of eight bytes
  struct Case {
    const char* name;
    std::string platform;
    std::string wanted;  // the platform part of the file name
  };
  const Case cases[] = {
      {"NUL inside", std::string("Acme\0Bot", 8), "Acme Bot"},
      {"NUL at the end", std::string("Acme\0", 5), "Acme"},
      {"C0 and DEL", "A\tB\x1b[31mC\x7f", "A B [31mC"},
      {"C1", "A\u0085B\u009bC", "A B C"},
      {"slash and colon", "a/b:c", "a-b-c"},
      {"60 four-byte characters", repeat(face, 60), repeat(face, 53)},
      {"a letter then four-byte characters", "a" + repeat(face, 59), "a" + repeat(face, 52)},
      {"flags are not split", repeat(flag, 60), repeat(flag, 26)},
      {"combining accents stay whole", repeat("e\u0301", 70), repeat("e\u0301", 60)},
      {"ill-formed bytes", "A\xff", "A\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = RecordingPlan::fileName(start, c.platform);
    EXPECT_EQ(name, prefix + c.wanted + ".mp4");
    EXPECT_LE(name.size() + RecordingPlan::kClashSuffixBytes, RecordingPlan::kMaxFileNameBytes);
    EXPECT_EQ(name.find('\0'), std::string::npos);
  }
}

// Of the old files only recordings expire, and of those only the ones no program is writing.
TEST(RecordingPolicyTest, OnlyOwnOldRecordingsThatNobodyWritesExpire) {
  testing::TempDir folder("kelvo-rec");
  const auto now = std::chrono::system_clock::now();
  for (const char* name : {"Kelvo x.mp4", "Kelvo y.MP4", "clip.mp4", ".Kelvo z.mp4"}) {
    std::ofstream(folder.path() / name) << "x";
  }
  // Another program's recording, still being written: it holds the file's lock.
  auto written = createNewFile(folder.path() / "Kelvo w.mp4");
  ASSERT_TRUE(written);
  // Files just made are younger than any cutoff: a day ahead they are one day old.
  EXPECT_TRUE(expiredRecordings(folder.path(), 1, now).empty());
  auto expired = expiredRecordings(folder.path(), 1, now + 25h);
  std::sort(expired.begin(), expired.end());
  ASSERT_EQ(expired.size(), 2u);
  EXPECT_EQ(expired[0].filename(), "Kelvo w.mp4");
  EXPECT_EQ(expired[1].filename(), "Kelvo x.mp4");
  EXPECT_TRUE(expiredRecordings(folder.path() / "missing", 1, now + 25h).empty());

  platform::SettingsStore store(folder.path() / "defaults.json");
  RecordingSettings settings(store, folder.path());
  OpenRecordings openFiles(store);
  settings.setRetentionDays(1);
  EXPECT_EQ(RecordingFolderRetention(settings, openFiles).purge(now + 25h), 1);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "Kelvo x.mp4"));
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "clip.mp4"));
  EXPECT_TRUE(std::filesystem::exists(written.value().path));
  // Once its program is done with it, it goes like any other.
  written.value().fd.reset();
  EXPECT_EQ(RecordingFolderRetention(settings, openFiles).purge(now + 25h), 1);
  EXPECT_FALSE(std::filesystem::exists(written.value().path));
}

TEST(RecordingPolicyTest, AFileCreatedAtTheCutoffIsKept) {
  testing::TempDir folder("kelvo-rec");
  std::ofstream(folder.path() / "Kelvo a.mp4") << "x";
  const auto created = fileCreationTime(folder.path() / "Kelvo a.mp4");
  ASSERT_TRUE(created);
  EXPECT_TRUE(expiredRecordings(folder.path(), 1, *created + 24h).empty());
  EXPECT_EQ(expiredRecordings(folder.path(), 1, *created + 24h + 1us).size(), 1u);
}

TEST(RecordingPolicyTest, ShareDecision) {
  const std::vector<AgentScope> record{AgentScope::screen, AgentScope::record};
  const std::vector<AgentScope> noRecord{AgentScope::screen};
  using D = RecordingShareDecision;
  EXPECT_EQ(recordingShareDecision(RecordingMode::share, record, std::nullopt), D::ask);
  EXPECT_EQ(recordingShareDecision(RecordingMode::local, record, std::nullopt), D::keepLocal);
  EXPECT_EQ(recordingShareDecision(RecordingMode::share, noRecord, true), D::keepLocal);
  EXPECT_EQ(recordingShareDecision(RecordingMode::share, record, true), D::upload);
  EXPECT_EQ(recordingShareDecision(RecordingMode::share, record, false), D::keepLocal);
}

TEST(RecordingPolicyTest, UploadClassification) {
  using O = RecordingUploadOutcome;
  struct Case {
    int status;
    std::optional<std::string> code;
    O want;
  };
  for (const auto& c :
       {Case{0, std::nullopt, O::retry()}, Case{204, "x", O::done()},
        Case{404, std::nullopt, O::keepLocal("http_404")},
        Case{403, "scope_denied", O::keepLocal("scope_denied")},
        Case{413, std::nullopt, O::keepLocal("http_413")}, Case{429, "slow_down", O::retry()},
        Case{503, "recordings_unavailable", O::keepLocal("recordings_unavailable")},
        Case{503, std::nullopt, O::retry()}, Case{402, std::nullopt, O::retry()}}) {
    EXPECT_EQ(O::classify(c.status, c.code), c.want) << c.status;
  }
}

}  // namespace
}  // namespace kelvo
