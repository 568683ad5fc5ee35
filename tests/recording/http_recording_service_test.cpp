#include "recording/http_recording_service.hpp"

#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "platform/actor_pool.hpp"
#include "platform/hop.hpp"
#include "platform/keychain.hpp"
#include "platform/sim/memory_secret_store.hpp"
#include "service/network_context.hpp"
#include "support/fake_service.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;

// The recording calls carry the stored machine token, except one the service refused and that
// waits to be removed from the keyring: with it nothing is sent at all.
TEST(HttpRecordingServiceTest, SendsTheStoredTokenButNeverOneWithdrawn) {
  testing::FakeService service;
  service.route("POST", "/machines/recordings", 200, R"({"recordingId": "rec-1"})");
  platform::MemorySecretStore store;
  Keychain keychain{store};
  keychain.set("machine-token", Keychain::Item::machineToken);
  std::atomic<bool> withdrawn = false;
  NetworkContext network;
  platform::ActorPool pool{1};
  const platform::Executor caller = pool.makeSerialExecutor();
  HttpRecordingService recordings({.network = network,
                                   .keychain = keychain,
                                   .tokenWithdrawn = [&] { return withdrawn.load(); },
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

  withdrawn = true;
  EXPECT_EQ(post().status, 0);
  EXPECT_EQ(service.httpRequests().size(), 1u) << "a request went out with the refused token";
}

}  // namespace
}  // namespace kelvo
