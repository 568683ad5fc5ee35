// Recordings outlive what may befall the program writing them: killed, it leaves a file that
// plays up to its last fragment and the next start says so once; a second program of the same
// user, with settings of its own and the same videos folder, starts beside it and touches
// neither its recording nor the owner's files named like recordings.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <boost/json/serialize.hpp>

#include "platform/localization.hpp"
#include "real_desktop_support.hpp"
#include "recording_support.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

std::string bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RecordingKillTest : public RecordingTest {
 protected:
  // How often the activity log holds `text`, once the program has ended.
  std::size_t logged(const std::string& text) const {
    const auto activity = storedList("kelvo.activity");
    if (!activity) return 0;
    const std::string all = boost::json::serialize(*activity);
    std::size_t count = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count;
  }
  // Starts the program on the simulated desktop, waits until it is connected, and ends it.
  void startAndQuit(std::size_t connection) {
    launch();
    ASSERT_TRUE(service.waitForConnection(connection, 20s)) << process->output();
    process->signal(SIGTERM);
    ASSERT_TRUE(process->wait(20s)) << process->output();
  }
};

// On the real desktop, which the recorder captures.
TEST_F(RecordingKillTest, ARecordingCutShortByKillPlaysAndTheNextStartSaysSoOnce) {
  ASSERT_TRUE(switchOnAccessibility());  // acting needs it
  KeychainToken token("machine-token-1");
  seedRecording();
  scenario(linkedScenario("machine-token-1"));  // for the later starts on the simulated desktop
  launch({}, /*real=*/true);
  auto connection = service.waitForConnection(0, 20s);
  ASSERT_TRUE(connection) << process->output();
  // About four seconds of an agent at work, and until the file being written plays a second.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(act(*connection, 1500));
  ASSERT_EQ(recordings().size(), 1u) << process->output();
  const auto file = recordings()[0];
  while (std::chrono::steady_clock::now() - start < 4s || playableSeconds(file) < 1.0) {
    ASSERT_LT(std::chrono::steady_clock::now() - start, 40s)
        << "the file being written never plays";
    ASSERT_NO_FATAL_FAILURE(act(*connection, 500));
  }
  process->signal(SIGKILL);
  ASSERT_TRUE(process->wait(10s));

  const std::string cutShort = L("recording.cutShort", file.filename().string());
  ASSERT_NO_FATAL_FAILURE(startAndQuit(1));
  EXPECT_EQ(logged(cutShort), 1u) << process->output();
  EXPECT_EQ(recordings(), std::vector<std::filesystem::path>{file});
  EXPECT_GE(playableSeconds(file), 1.0);
  ASSERT_NO_FATAL_FAILURE(startAndQuit(2));
  EXPECT_EQ(logged(cutShort), 1u) << "said again at a later start";
}

// On the real desktop, the first program records while the second starts on the simulated one.
TEST_F(RecordingKillTest, ASecondProgramLeavesTheRecordingBeingWrittenAndTheOwnersFilesAlone) {
  ASSERT_TRUE(switchOnAccessibility());
  KeychainToken token("machine-token-1");
  seedRecording();
  // The owner's files named like recordings, in the shape of an MP4 without its index: one
  // edited, one that another program is writing.
  std::filesystem::create_directories(recordingsFolder());
  const std::string unfinished = std::string(
                                     "\0\0\0\x10"
                                     "ftypisom\0\0\0\0",
                                     16) +
                                 std::string("\0\0\0\0mdat", 8) + std::string(3000, 'v');
  const auto edited = recordingsFolder() / "Kelvo 2024-01-02 at 10.00.00 (edited).mp4";
  const auto other = recordingsFolder() / "Kelvo 2024-01-02 at 11.00.00.mp4";
  std::ofstream(edited, std::ios::binary) << unfinished;
  std::ofstream(other, std::ios::binary) << unfinished;
  launch({}, /*real=*/true);
  auto connection = service.waitForConnection(0, 20s);
  ASSERT_TRUE(connection) << process->output();
  ASSERT_NO_FATAL_FAILURE(act(*connection, 1500));

  auto second = env;
  second["KELVO_SETTINGS_FILE"] = (dir.path() / "second.json").string();
  second["KELVO_BACKEND"] = "sim";
  std::ofstream(dir.path() / "second.json") << R"({"kelvo.welcomeSeen": true})";
  scenario(linkedScenario("machine-token-2"));
  AgentProcess beside({}, second, dir.path() / "second.log");
  // Connected, so past its start-up.
  ASSERT_TRUE(service.waitForConnection(1, 20s)) << beside.output();
  ASSERT_NO_FATAL_FAILURE(act(*connection, 1500));
  process->signal(SIGTERM);
  ASSERT_TRUE(process->wait(30s)) << process->output();
  beside.signal(SIGTERM);
  ASSERT_TRUE(beside.wait(20s)) << beside.output();

  const auto files = recordings();
  ASSERT_EQ(files.size(), 3u) << process->output();
  const auto recorded = std::find_if(files.begin(), files.end(), [&](const auto& file) {
    return file != edited && file != other;
  });
  ASSERT_NE(recorded, files.end());
  EXPECT_TRUE(says(L("terminal.recordingSaved", recorded->filename().string())))
      << process->output();
  EXPECT_GE(playableSeconds(*recorded), 2.0);
  EXPECT_EQ(bytesOf(edited), unfinished);
  EXPECT_EQ(bytesOf(other), unfinished);
}

}  // namespace
}  // namespace kelvo::testing
