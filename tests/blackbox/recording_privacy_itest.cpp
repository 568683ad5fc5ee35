// Recordings show the owner's screen: the program keeps them the owner's alone, as it keeps the
// settings. A folder it makes for them is 0700 and each recording 0600, whatever the umask lets
// through; a videos folder that was there already keeps its mode, and a recordings folder that an
// earlier version made open to others is closed at start.
#include <csignal>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "real_desktop_support.hpp"
#include "recording_support.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

unsigned modeOf(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class RecordingPrivacyTest : public RecordingTest {};

// On the real desktop, which the recorder captures.
TEST_F(RecordingPrivacyTest, ARecordingAndTheFolderMadeForItAreTheOwnersAlone) {
  ASSERT_TRUE(switchOnAccessibility());  // acting needs it
  KeychainToken token("machine-token-1");
  seedRecording();
  // The owner's videos folder, as a desktop makes it; the program adds its own folder inside.
  std::filesystem::create_directories(videos());
  ::chmod(videos().c_str(), 0755);
  launch({}, /*real=*/true);
  auto connection = service.waitForConnection(0, 20s);
  ASSERT_TRUE(connection) << process->output();
  ASSERT_NO_FATAL_FAILURE(act(*connection, 1000));
  process->signal(SIGTERM);
  ASSERT_TRUE(process->wait(20s)) << process->output();

  const auto files = recordings();
  ASSERT_EQ(files.size(), 1u) << process->output();
  EXPECT_EQ(modeOf(files[0]), 0600u) << files[0];
  EXPECT_EQ(modeOf(recordingsFolder()), 0700u);
  EXPECT_EQ(modeOf(videos()), 0755u) << "an existing folder's mode changed";
}

// An earlier version made the folder with the umask's mode, and its recordings readable by all:
// the start closes the folder, which closes them too, before anything is recorded.
TEST_F(RecordingPrivacyTest, ARecordingsFolderOthersCouldEnterIsTheOwnersAloneFromTheStart) {
  seedRecording();
  std::filesystem::create_directories(recordingsFolder());
  ASSERT_EQ(::chmod(videos().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(recordingsFolder().c_str(), 0755), 0);
  const auto earlier = recordingsFolder() / "Kelvo 2026-01-02 at 10.00.00.mp4";
  std::ofstream(earlier) << "an earlier recording";
  ASSERT_EQ(::chmod(earlier.c_str(), 0644), 0);
  launch();
  EXPECT_TRUE(waitFor([&] { return modeOf(recordingsFolder()) == 0700u; }, 20s))
      << std::oct << modeOf(recordingsFolder()) << "\n"
      << process->output();
  EXPECT_EQ(modeOf(videos()), 0755u) << "the owner's own folder keeps its mode";
  EXPECT_TRUE(std::filesystem::exists(earlier));
}

}  // namespace
}  // namespace kelvo::testing
