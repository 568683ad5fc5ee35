// A program killed while it records leaves a file without its index; the next start finds it and
// either keeps it playable or removes it and says so in the activity log.
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <boost/json/serialize.hpp>

#include "blackbox_support.hpp"
#include "platform/localization.hpp"
#include "real_desktop_support.hpp"
#include "support/command_output.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    files.push_back(it->path());
  }
  return files;
}

class RecordingKillTest : public BlackBoxTest {};

// On the real desktop, which the recorder captures.
TEST_F(RecordingKillTest, ARecordingCutShortByKillIsPlayableOrItsLossIsLogged) {
  ASSERT_TRUE(switchOnAccessibility());  // acting needs it
  KeychainToken token("machine-token-1");
  const auto videos = dir.path() / "Clips";
  useVideosFolder(videos, dir.path() / "config", env);
  const auto folder = videos / "Kelvo";
  settings(R"({"kelvo.recording.mode": "local", "kelvo.connections": )" +
           dataValue(R"([{"id": "conn_1", "platformName": "Agents Inc",
                          "scopes": ["screen", "input", "record"], "policy": {}}])") +
           "}");
  launch({}, /*real=*/true);
  auto connection = service.waitForConnection(0, 20s);
  ASSERT_TRUE(connection) << process->output();
  // About three seconds of an agent at work.
  for (const char* id : {"1", "2"}) {
    const std::string frame = R"({"id": ")" + std::string(id) +
                              R"(", "method": "actions.perform", "connectionId": "conn_1",
        "params": {"actions": [{"type": "wait", "ms": 1500}]}})";
    const auto reply = request(*connection, frame, id);
    ASSERT_TRUE(reply && reply->contains("result")) << process->output();
  }
  const auto recorded = filesIn(folder);
  ASSERT_EQ(recorded.size(), 1u) << process->output();
  const auto file = recorded[0];
  process->signal(SIGKILL);
  ASSERT_TRUE(process->wait(10s));

  launch({}, /*real=*/true);
  const std::string lost = L("recording.unfinishedRemoved", file.filename().string());
  const auto logged = [&] {
    const auto activity = storedList("kelvo.activity");
    return activity && boost::json::serialize(*activity).find(lost) != std::string::npos;
  };
  const bool gone = waitFor([&] { return logged() && !std::filesystem::exists(file); }, 20s);
  if (!gone) {
    ASSERT_TRUE(std::filesystem::exists(file)) << "removed without a word: " << process->output();
    const std::string duration = commandOutput(
        "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() + "'");
    EXPECT_GT(std::atof(duration.c_str()), 0.0) << "neither playable nor logged: " << duration;
  }
}

}  // namespace
}  // namespace kelvo::testing
