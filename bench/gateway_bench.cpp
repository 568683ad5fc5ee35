// The request road through the gateway client over a real loopback socket: the
// service sends a request, the client hands it to its handler on the client's
// executor and sends the reply back. Compare with the transport's own numbers
// in websocket_bench.cpp.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/post.hpp>
#include <boost/json/string.hpp>

#include "bench_support.hpp"
#include "platform/actor_pool.hpp"
#include "platform/hop.hpp"
#include "platform/virtual_clock.hpp"
#include "service/gateway_client.hpp"
#include "service/network_context.hpp"
#include "support/fake_service.hpp"

namespace {

using namespace kelvo;
using namespace std::chrono_literals;

const std::string kRequest = R"({"id":"42","method":"permissions.get","params":{}})";
constexpr std::size_t kLargeReply = 5 * 1000 * 1000;

// A connected client whose handler answers every request with `result`, on a
// serial executor of its own; the service counts the replies it receives. No
// virtual time passes, so no heartbeat or ping interferes.
class Road {
 public:
  explicit Road(boost::json::value result) {
    service_.recordFrames(false);
    service_.setTextResponder([this](const std::string&) -> std::optional<std::string> {
      {
        std::lock_guard lock(mutex_);
        ++replies_;
      }
      changed_.notify_all();
      return std::nullopt;
    });
    GatewayClientSettings settings;
    settings.gatewayURL = service_.baseUrl();
    settings.appVersion = "bench";
    client_.emplace(network_, executor_, time_.continuous(), time_.wall(), std::move(settings));
    client_->connect(
        "bench-token",
        [result = std::move(result)](RpcFrame frame) -> platform::Task<std::optional<RpcReply>> {
          co_return successReply(frame.id, result);
        });
    connection_ = service_.waitForConnection();
  }

  ~Road() {
    client_.reset();
    std::promise<void> done;
    boost::asio::post(executor_, [&] { done.set_value(); });
    done.get_future().wait_for(5s);
  }

  bool ok() const { return connection_.has_value(); }

  // Sends `count` requests at once and waits for all their replies.
  bool exchange(int count) {
    std::uint64_t target = 0;
    {
      std::lock_guard lock(mutex_);
      target = replies_ + static_cast<std::uint64_t>(count);
    }
    for (int i = 0; i < count; ++i) connection_->sendText(kRequest);
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return replies_ >= target; });
  }

 private:
  // Destroyed in reverse: the network thread stops before the executor it
  // posts to goes, and the clock its deadlines use outlives both.
  testing::FakeService service_;
  platform::VirtualTime time_;
  platform::ActorPool pool_{1};
  platform::Executor executor_ = pool_.makeSerialExecutor();
  NetworkContext network_;
  std::optional<GatewayClient> client_;
  std::optional<testing::FakeConnection> connection_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t replies_ = 0;
};

boost::json::value trivialResult() {
  boost::json::object result;
  result["accessibility"] = true;
  result["screenRecording"] = true;
  return result;
}

// One request, its reply: what an agent waits for on top of its own work.
void BM_GatewayRequestRoundTrip(benchmark::State& state) {
  Road road(trivialResult());
  if (!road.ok()) return state.SkipWithError("no connection");
  for (int i = 0; i < 100; ++i) road.exchange(1);  // warm up
  bench::timedLoop(state, "no reply", [&] { return road.exchange(1); });
}
BENCHMARK(BM_GatewayRequestRoundTrip)->UseManualTime();

// Requests queued by the service faster than they are served: still one at a
// time in the client, so this is its throughput (items_per_second).
void BM_GatewayRequestsPerSecond(benchmark::State& state) {
  constexpr int kBatch = 100;
  Road road(trivialResult());
  if (!road.ok()) return state.SkipWithError("no connection");
  road.exchange(kBatch);  // warm up
  for (auto _ : state) {
    if (!road.exchange(kBatch)) return state.SkipWithError("missing replies");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_GatewayRequestsPerSecond)->Unit(benchmark::kMillisecond);

// A 5 MB reply (a large screenshot as JSON text): from the request until the
// service has all of the reply, including writing it as JSON.
void BM_GatewaySend5MBReply(benchmark::State& state) {
  Road road(boost::json::string(kLargeReply, 'r'));
  if (!road.ok()) return state.SkipWithError("no connection");
  road.exchange(1);  // warm up
  const std::size_t replies = bench::timedLoop(state, "no reply", [&] { return road.exchange(1); });
  state.SetBytesProcessed(static_cast<int64_t>(replies * kLargeReply));
}
BENCHMARK(BM_GatewaySend5MBReply)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
