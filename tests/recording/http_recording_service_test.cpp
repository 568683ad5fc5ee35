#include "recording/http_recording_service.hpp"

#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "platform/actor_pool.hpp"
#include "platform/hop.hpp"
#include "service/network_context.hpp"
#include "support/fake_service.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;

// The recording calls carry the machine token the program's reader gives; without one (none
// stored, or one given up) nothing is sent at all.
TEST(HttpRecordingServiceTest, SendsTheTokenItIsGivenAndNothingWithoutOne) {
  testing::FakeService service;
  service.route("POST", "/machines/recordings", 200, R"({"recordingId": "rec-1"})");
  std::atomic<bool> stored = true;
  NetworkContext network;
  platform::ActorPool pool{1};
  const platform::Executor caller = pool.makeSerialExecutor();
  HttpRecordingService recordings(
      {.network = network,
       .machineToken = [&]() -> platform::Task<std::optional<std::string>> {
         if (!stored) co_return std::nullopt;
         co_return "machine-token";
       },
       .httpBase = service.httpBaseUrl(),
       .appVersion = "1.0"});
  const auto post = [&] {
    std::promise<RecordingService::Answer> answer;
    platform::spawn(caller, [&]() -> platform::Task<void> {
      answer.set_value(co_await recordings.post("machines/recordings", {}));
    });
    return answer.get_future().get();
  };

  EXPECT_EQ(post().status, 200);
  ASSERT_EQ(service.httpRequests().size(), 1u);
  EXPECT_EQ(service.httpRequests()[0].header("authorization"), "Bearer machine-token");

  stored = false;
  EXPECT_EQ(post().status, 0);
  EXPECT_EQ(service.httpRequests().size(), 1u) << "a request went out without a token";
}

}  // namespace
}  // namespace kelvo
