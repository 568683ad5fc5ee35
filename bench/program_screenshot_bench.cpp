// Screenshots asked of the running program on the busy real desktop, over its WebSocket, as the
// service asks for them: the whole road (router, preflight, window list, capture, encoding,
// Base64, reply writer, send). Also the program's resident memory when idle after connecting
// and again after the requests (a hundred per format when run as below). Run inside the desktop
// session:
//   bash scripts/desktop-session.sh build/bench/kelvo_bench --benchmark_filter=ProgramScreenshot
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <signal.h>

#include "bench_support.hpp"
#include "busy_screen.hpp"
#include "desktop/screen_capture.hpp"
#include "desktop_program.hpp"
#include "support/fake_requests.hpp"

namespace {

using namespace std::chrono_literals;
using namespace kelvo;

double mebibytes(std::size_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void programScreenshot(benchmark::State& state, const char* format) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display: run inside scripts/desktop-session.sh");
    return;
  }
  bench::BusyScreen::get();
  bench::DesktopProgram program;
  auto& connection = program.connection;
  auto& agent = *program.agent;
  if (!connection) return state.SkipWithError("the program did not connect");
  std::this_thread::sleep_for(2s);  // start-up work settles; set-up, not measured
  const double idle = mebibytes(agent.residentBytes());

  std::size_t read = 0;
  int sent = 0;
  std::size_t replyBytes = 0;
  auto ask = [&] {
    const std::string id = "s" + std::to_string(++sent);
    auto reply = testing::askOnce(*connection, read,
                                  R"({"method":"screenshot","params":{"format":")" +
                                      std::string(format) + R"("},"id":")" + id + R"("})",
                                  id);
    if (!reply || !reply->contains("result")) return false;
    replyBytes = reply->at("result").at("data").as_string().size();
    return true;
  };
  if (!ask()) return state.SkipWithError("no screenshot from the program");
  bench::timedLoop(state, "no screenshot from the program", ask);
  std::this_thread::sleep_for(2s);
  state.counters["idle_rss_MiB"] = idle;
  state.counters["after_rss_MiB"] = mebibytes(agent.residentBytes());
  // Idle again: the capture gives its kept memory back once no screenshot has come for a while.
  std::this_thread::sleep_for(ScreenCapture::kReleaseAfterIdle + 2s);
  state.counters["idle_after_rss_MiB"] = mebibytes(agent.residentBytes());
  state.counters["base64_bytes"] = static_cast<double>(replyBytes);
  state.counters["image_bytes"] = static_cast<double>(replyBytes / 4 * 3);  // within 2 bytes
  agent.signal(SIGTERM);
  agent.wait(10s);
}

void BM_ProgramScreenshotJpeg(benchmark::State& state) {
  programScreenshot(state, "jpeg");
}
void BM_ProgramScreenshotPng(benchmark::State& state) {
  programScreenshot(state, "png");
}
BENCHMARK(BM_ProgramScreenshotJpeg)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);
BENCHMARK(BM_ProgramScreenshotPng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
