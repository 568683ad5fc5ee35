// The running program as a user meets it: how long from start until the service hears its first
// heartbeat, how much memory it holds once connected and idle, and what a trivial request costs
// through it beside its peer: the same request answered by a bare WebSocket client on loopback
// (BM_WebSocketEchoPeer), measured from the same fake service the same way.
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <signal.h>
#include <sys/stat.h>

#include "bench_support.hpp"
#include "support/agent_process.hpp"
#include "support/fake_requests.hpp"
#include "support/fake_service.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using kelvo::testing::AgentProcess;
using kelvo::testing::FakeService;
using kelvo::testing::TempDir;

// The environment of the program on the simulated desktop, linked and pointed at `service`;
// its files are written into `dir`.
std::map<std::string, std::string> linkedSimProgram(const TempDir& dir,
                                                    const FakeService& service) {
  const auto info =
      dir.write("info.json", R"({"KelvoGatewayURL": ")" + service.baseUrl() + R"("})");
  const auto scenario = dir.write(
      "scenario.json",
      R"({"secrets": [{"service": "dev.kelvo.agent", "account": "machine_token", "value": "t"}]})");
  return {{"KELVO_BACKEND", "sim"},
          {"KELVO_SIM_SCENARIO", scenario.string()},
          {"KELVO_SETTINGS_FILE", (dir.path() / "settings.json").string()},
          {"KELVO_INFO_FILE", info.string()}};
}

void BM_StartToFirstHeartbeat(benchmark::State& state) {
  double idleResidentMiB = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TempDir dir("kelvo-bench");
    FakeService service;
    auto environment = linkedSimProgram(dir, service);
    state.ResumeTiming();

    AgentProcess agent({}, std::move(environment), dir.path() / "agent.log");
    auto connection = service.waitForConnection(0, 30s);
    if (!connection || !connection->waitForFrame(0, 30s)) {
      state.SkipWithError("no heartbeat from the program");
      break;
    }

    state.PauseTiming();
    std::this_thread::sleep_for(2s);  // let start-up work settle before measuring memory
    idleResidentMiB = static_cast<double>(agent.residentBytes()) / (1024.0 * 1024.0);
    agent.signal(SIGTERM);
    agent.wait(10s);
    state.ResumeTiming();
  }
  state.counters["idle_rss_MiB"] = idleResidentMiB;
}
BENCHMARK(BM_StartToFirstHeartbeat)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// "permissions.get" asked over `connection` one at a time, as the service asks: 200 to warm up,
// then one per iteration, timed. False when an answer did not come during the warm-up.
bool askTrivialRequests(benchmark::State& state, kelvo::testing::FakeConnection& connection) {
  std::size_t read = 0;
  int sent = 0;
  auto ask = [&] {
    const std::string id = "p" + std::to_string(++sent);
    auto reply = kelvo::testing::askOnce(
        connection, read, R"({"method":"permissions.get","params":{},"id":")" + id + R"("})", id);
    return reply && reply->contains("result");
  };
  for (int i = 0; i < 200; ++i) {
    if (!ask()) return false;
  }
  kelvo::bench::timedLoop(state, "no answer", ask);
  return true;
}

// "permissions.get" asked of the running program (simulated desktop) over its WebSocket, one at a
// time: router, permission check, reply writer, send, and the hand-offs between their threads.
void BM_TrivialRequest(benchmark::State& state) {
  TempDir dir("kelvo-bench");
  FakeService service;
  AgentProcess agent({}, linkedSimProgram(dir, service), dir.path() / "agent.log");
  auto connection = service.waitForConnection(0, 30s);
  if (!connection) return state.SkipWithError("the program did not connect");
  if (!askTrivialRequests(state, *connection)) {
    return state.SkipWithError("no answer to permissions.get");
  }
  agent.signal(SIGTERM);
  agent.wait(10s);
}
BENCHMARK(BM_TrivialRequest)->UseManualTime()->Iterations(2000);

// The peer of BM_TrivialRequest: a bare WebSocket client (Beast, blocking, one thread) connected
// to the same fake service, answering every request with an empty result under the request's id.
// The service's side and the timing are the same as above; what differs is the program's road.
void BM_WebSocketEchoPeer(benchmark::State& state) {
  namespace websocket = boost::beast::websocket;
  using boost::asio::ip::tcp;
  FakeService service;
  boost::asio::io_context io;
  websocket::stream<tcp::socket> peer(io);
  const std::string url = service.connectUrl();  // ws://127.0.0.1:<port>/machines/connect
  const auto hostStart = url.find("//") + 2;
  const auto portStart = url.find(':', hostStart);
  const auto pathStart = url.find('/', portStart);
  tcp::resolver resolver(io);
  boost::asio::connect(peer.next_layer(),
                       resolver.resolve(url.substr(hostStart, portStart - hostStart),
                                        url.substr(portStart + 1, pathStart - portStart - 1)));
  peer.next_layer().set_option(tcp::no_delay(true));
  peer.handshake(url.substr(hostStart, pathStart - hostStart), url.substr(pathStart));
  std::thread answering([&] {
    boost::beast::flat_buffer buffer;
    boost::system::error_code ec;
    while (peer.read(buffer, ec), !ec) {
      const std::string text = boost::beast::buffers_to_string(buffer.data());
      buffer.clear();
      const auto key = text.find(R"("id":")");
      if (key == std::string::npos) continue;
      const auto idStart = key + 6;
      const std::string id = text.substr(idStart, text.find('"', idStart) - idStart);
      peer.text(true);
      peer.write(boost::asio::buffer(R"({"id":")" + id + R"(","result":{}})"), ec);
      if (ec) break;
    }
  });
  auto connection = service.waitForConnection(0, 30s);
  if (!connection) {
    state.SkipWithError("the peer did not connect");
  } else if (!askTrivialRequests(state, *connection)) {
    state.SkipWithError("no answer from the peer");
  }
  boost::system::error_code ignored;
  peer.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
  answering.join();
}
BENCHMARK(BM_WebSocketEchoPeer)->UseManualTime()->Iterations(2000);

}  // namespace
