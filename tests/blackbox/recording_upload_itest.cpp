// Recordings queued for upload reach the service: create, the PUT of the whole file, complete,
// in that order; failing uploads are tried again by later starts and given up after five tries.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "base/base64.hpp"
#include "blackbox_support.hpp"
#include "platform/localization.hpp"
#include "real_desktop_support.hpp"
#include "support/command_output.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

// Where the program's main window lies on the screen, once it is mapped (xwininfo's absolute
// position of the window of class "KelvoAgent" with a title).
std::optional<Area> mainWindowArea() {
  static const std::regex line(
      R"re("Kelvo": \("KelvoAgent" "KelvoAgent"\)\s+(\d+)x(\d+)[+-]\d+[+-]\d+\s+\+(\d+)\+(\d+))re");
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string tree = commandOutput("xwininfo -root -tree");
    std::smatch found;
    if (std::regex_search(tree, found, line)) {
      return Area{std::stoi(found[3]), std::stoi(found[4]), std::stoi(found[1]),
                  std::stoi(found[2])};
    }
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

class RecordingUploadTest : public BlackBoxTest {
 protected:
  // Settings in mode "share" with a connection that consented, and `queue` as the pending
  // uploads.
  void seed(const std::string& queue) {
    settings(R"({"kelvo.recording.mode": "share", "kelvo.connections": )" +
             dataValue(R"([{"id": "conn_1", "platformName": "Agents Inc",
                            "scopes": ["screen", "input", "record"], "policy": {},
                            "shareRecordings": true}])") +
             R"(, "kelvo.recording.pendingUploads": )" + dataValue(queue) + "}");
    scenario(linkedScenario("machine-token-1"));
  }
  std::string pending(const std::filesystem::path& file, int attempts) const {
    return R"({"path": ")" + file.string() +
           R"(", "connectionId": "conn_1", "durationSec": 4.5, "attempts": )" +
           std::to_string(attempts) + "}";
  }
  // Waits until the stored queue reads `expected` (compact JSON).
  bool queueBecomes(const std::string& expected) const {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto stored = storedList("kelvo.recording.pendingUploads");
      if (stored && boost::json::serialize(*stored) == expected) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  void stop() {
    process->signal(SIGTERM);
    ASSERT_TRUE(process->wait(20s)) << process->output();
  }
};

TEST_F(RecordingUploadTest, AQueuedRecordingIsUploadedAtTheNextStart) {
  const std::string bytes(300000, 'v');
  const auto file = dir.write("Kelvo 2026-01-02 at 10.00.00 — Agents Inc.mp4", bytes);
  seed("[" + pending(file, 1) + "]");
  service.route("POST", "/machines/recordings", 200,
                R"({"recordingId": "rec_7", "uploadUrl": ")" + service.httpBaseUrl() +
                    R"(uploads/rec_7?sig=abc"})");
  service.route("PUT", "/uploads/rec_7", 200, "{}");
  service.route("POST", "/machines/recordings/complete", 200, "{}");
  launch();

  std::vector<FakeHttpRequest> requests;
  for (std::size_t i = 0; i < 3; ++i) {
    auto request = service.waitForHttpRequest(i, 20s);
    ASSERT_TRUE(request) << process->output();
    requests.push_back(*request);
  }
  EXPECT_EQ(requests[0].method + " " + requests[0].target, "POST /machines/recordings");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer machine-token-1");
  EXPECT_EQ(requests[0].body, R"({"connectionId":"conn_1","durationSec":4.5,"sizeBytes":300000})");
  EXPECT_EQ(requests[1].method + " " + requests[1].target, "PUT /uploads/rec_7?sig=abc");
  EXPECT_EQ(requests[1].header("content-type"), "video/mp4");
  EXPECT_EQ(requests[1].header("authorization"), "");
  EXPECT_TRUE(requests[1].body == bytes) << requests[1].body.size() << " bytes arrived";
  EXPECT_EQ(requests[2].method + " " + requests[2].target, "POST /machines/recordings/complete");
  EXPECT_EQ(requests[2].body, R"({"recordingId":"rec_7"})");

  EXPECT_TRUE(says(L("terminal.recordingUploaded", file.filename().string()))) << process->output();
  EXPECT_TRUE(queueBecomes("[]"));
}

TEST_F(RecordingUploadTest, AFailingUploadIsTriedAgainAfterARestartThenGivenUp) {
  const auto file = dir.write("Kelvo 2026-01-02 at 11.00.00.mp4", "short");
  seed("[" + pending(file, 3) + "]");
  service.route("POST", "/machines/recordings", 500, R"({"error": {"code": "internal"}})");
  launch();
  EXPECT_TRUE(
      queueBecomes("[" + boost::json::serialize(boost::json::parse(pending(file, 4))) + "]"))
      << process->output();
  stop();

  launch();
  ASSERT_TRUE(service.waitForHttpRequest(1, 20s)) << process->output();
  EXPECT_TRUE(queueBecomes("[]")) << process->output();
  EXPECT_EQ(service.httpRequests().size(), 2U);
  const auto activity = storedList("kelvo.activity");
  ASSERT_TRUE(activity);
  EXPECT_EQ(boost::json::serialize(*activity).find(L("recording.keptLocal").substr(0, 14)),
            std::string::npos);
}

// On the real desktop: an agent acts a few times and then goes idle; the capture pauses after ten
// seconds and the file closes a minute into the pause; the running program then shares it with
// the consenting connection. The recordings folder is the videos folder of the user-dirs file.
TEST_F(RecordingUploadTest, AnIdleSessionsRecordingIsUploadedWhileTheProgramRuns) {
  ASSERT_TRUE(switchOnAccessibility());  // acting needs it
  KeychainToken token("machine-token-1");
  const auto videos = dir.path() / "Clips";
  useVideosFolder(videos, dir.path() / "config", env);
  seed("[]");
  service.route(
      "POST", "/machines/recordings", 200,
      R"({"recordingId": "rec_9", "uploadUrl": ")" + service.httpBaseUrl() + R"(uploads/rec_9"})");
  service.route("PUT", "/uploads/rec_9", 200, "{}");
  service.route("POST", "/machines/recordings/complete", 200, "{}");
  launch({}, /*real=*/true);
  auto connection = service.waitForConnection(0, 20s);
  ASSERT_TRUE(connection) << process->output();
  for (const char* id : {"1", "2", "3"}) {
    const std::string frame = R"({"id": ")" + std::string(id) +
                              R"(", "method": "actions.perform", "connectionId": "conn_1",
        "params": {"actions": [{"type": "wait", "ms": 300}]}})";
    auto reply = request(*connection, frame, id);
    ASSERT_TRUE(reply && reply->contains("result")) << process->output();
  }
  EXPECT_TRUE(service.httpRequests().empty()) << "the file stays open while agents act";

  // 10 s to the pause and 60 s to the close, then the three calls.
  std::vector<FakeHttpRequest> requests;
  for (std::size_t i = 0; i < 3; ++i) {
    auto request = service.waitForHttpRequest(i, 100s);
    ASSERT_TRUE(request) << process->output();
    requests.push_back(*request);
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(videos / "Kelvo")) {
    files.push_back(entry.path());
  }
  ASSERT_EQ(files.size(), 1U);
  const std::string name = files[0].filename().string();
  EXPECT_TRUE(name.starts_with("Kelvo ") && name.ends_with(" \u2014 Agents Inc.mp4")) << name;
  std::ifstream file(files[0], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), {});
  ASSERT_FALSE(bytes.empty());

  EXPECT_EQ(requests[0].method + " " + requests[0].target, "POST /machines/recordings");
  const auto created = boost::json::parse(requests[0].body).as_object();
  EXPECT_EQ(created.at("connectionId"), "conn_1");
  EXPECT_EQ(created.at("sizeBytes").to_number<std::int64_t>(),
            static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(requests[1].method + " " + requests[1].target, "PUT /uploads/rec_9");
  EXPECT_TRUE(requests[1].body == bytes) << requests[1].body.size() << " of " << bytes.size();
  EXPECT_EQ(requests[2].method + " " + requests[2].target, "POST /machines/recordings/complete");
  EXPECT_EQ(requests[2].body, R"({"recordingId":"rec_9"})");
  EXPECT_TRUE(says(L("terminal.recordingUploaded", name))) << process->output();
  EXPECT_TRUE(queueBecomes("[]")) << process->output();
}

// On the real desktop: an agent acts, the program quits during the recording and keeps the
// closed file queued; the next start uploads the whole file.
TEST_F(RecordingUploadTest, ARecordingClosedAtQuitIsUploadedByTheNextStart) {
  ASSERT_TRUE(switchOnAccessibility());  // acting needs it
  KeychainToken token("machine-token-1");
  seed("[]");
  launch({}, /*real=*/true);
  auto connection = service.waitForConnection(0, 20s);
  ASSERT_TRUE(connection) << process->output();
  // Without a tray the main window is open: it must not be in the picture.
  const auto window = mainWindowArea();
  ASSERT_TRUE(window) << commandOutput("xwininfo -root -tree");
  // The wait keeps the agent acting, so the recording captures for a while.
  auto reply = request(*connection, R"({"id": "1", "method": "actions.perform",
      "connectionId": "conn_1", "params": {"actions": [{"type": "wait", "ms": 1500}]}})",
                       "1");
  ASSERT_TRUE(reply) << process->output();
  ASSERT_TRUE(reply->contains("result")) << boost::json::serialize(*reply);
  stop();
  EXPECT_TRUE(service.httpRequests().empty()) << "nothing is sent while quitting";
  const auto queued = storedList("kelvo.recording.pendingUploads");
  ASSERT_TRUE(queued && queued->is_array() && queued->as_array().size() == 1) << process->output();
  const std::string path(queued->as_array()[0].at("path").as_string());
  EXPECT_TRUE(says(L("terminal.recordingSaved", std::filesystem::path(path).filename().string())));
  const auto size = std::filesystem::file_size(path);
  ASSERT_GT(size, 0U);

  // The screen is recorded at its own size (up to 1440 lines high): the window's area, less a
  // margin for the encoder's blur, is painted out in every decoded picture.
  const std::string probe = commandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" +
      path + "'");
  int width = 0, height = 0;
  ASSERT_EQ(std::sscanf(probe.c_str(), "%d,%d", &width, &height), 2) << probe;
  ASSERT_LE(window->x + window->width, width);
  ASSERT_LE(window->y + window->height, height);
  const std::string frames =
      commandOutput("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt gray -");
  const std::size_t frameBytes = static_cast<std::size_t>(width) * height;
  ASSERT_GE(frames.size(), frameBytes);
  std::size_t bright = 0, looked = 0;
  for (std::size_t at = 0; at + frameBytes <= frames.size(); at += frameBytes) {
    for (int y = window->y + 24; y < window->y + window->height - 24; ++y) {
      for (int x = window->x + 24; x < window->x + window->width - 24; ++x) {
        ++looked;
        if (static_cast<unsigned char>(frames[at + y * width + x]) > 100) ++bright;
      }
    }
  }
  EXPECT_LT(bright, looked / 100) << bright << " of " << looked << " pixels show the window";

  service.route(
      "POST", "/machines/recordings", 200,
      R"({"recordingId": "rec_8", "uploadUrl": ")" + service.httpBaseUrl() + R"(uploads/rec_8"})");
  service.route("PUT", "/uploads/rec_8", 200, "{}");
  service.route("POST", "/machines/recordings/complete", 200, "{}");
  launch();
  auto put = service.waitForHttpRequest(1, 20s);
  ASSERT_TRUE(put) << process->output();
  EXPECT_EQ(put->method, "PUT");
  EXPECT_EQ(put->body.size(), size);
  EXPECT_TRUE(queueBecomes("[]")) << process->output();
}

}  // namespace
}  // namespace kelvo::testing
