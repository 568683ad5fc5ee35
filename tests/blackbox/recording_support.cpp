#include "recording_support.hpp"

#include <cstdlib>

#include <boost/json/serialize.hpp>

#include "real_desktop_support.hpp"
#include "support/command_output.hpp"

namespace kelvo::testing {

void RecordingTest::seedRecording(const std::string& more) {
  useVideosFolder(videos(), dir.path() / "config", env);
  settings(R"({"kelvo.recording.mode": "local", "kelvo.connections": )" +
           dataValue(R"([{"id": "conn_1", "platformName": "Agents Inc",
                          "scopes": ["screen", "input", "record"], "policy": {}}])") +
           more + "}");
}

void RecordingTest::act(FakeConnection& connection, int milliseconds) {
  const std::string id = std::to_string(++requests_);
  const std::string frame = R"({"id": ")" + id +
                            R"(", "method": "actions.perform", "connectionId": "conn_1",
      "params": {"actions": [{"type": "wait", "ms": )" +
                            std::to_string(milliseconds) + "}]}}";
  const auto reply = request(connection, frame, id);
  ASSERT_TRUE(reply && reply->contains("result"))
      << (reply ? boost::json::serialize(*reply) : process->output());
}

std::vector<std::filesystem::path> RecordingTest::recordings() const {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(recordingsFolder(), ec), end; !ec && it != end;
       it.increment(ec)) {
    files.push_back(it->path());
  }
  return files;
}

double RecordingTest::playableSeconds(const std::filesystem::path& file) {
  const std::string duration = commandOutput(
      "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() + "'");
  if (duration.empty() || duration.find_first_of("0123456789") == std::string::npos) return -1;
  return std::atof(duration.c_str());
}

}  // namespace kelvo::testing
