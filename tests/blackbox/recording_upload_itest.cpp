// Recordings queued for upload reach the service: create, the PUT of the whole file, complete,
// in that order; failing uploads are tried again by later starts and given up after five tries.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fstream>
#include <thread>

#include "blackbox_support.hpp"
#include "platform/base64.hpp"
#include "platform/localization.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

std::string dataValue(const std::string& text) {
  return R"({"$data": ")" +
         platform::base64Encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}) +
         R"("})";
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

}  // namespace
}  // namespace kelvo::testing
