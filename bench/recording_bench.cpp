// Recording through the running program on the real desktop: the program records while an agent
// acts (a wait action kept going), on its whole road (grab, change detection, painting out,
// conversion, encoding, the MP4 file). Reported as the program's CPU seconds (all threads, from
// /proc) per recorded second, beside `ffmpeg -f x11grab` with the same settings (libx264
// superfast, one thread, the same scaling, 8 frames a second) on the same screen, alternating in
// rounds. Run on a 2560x1600 desktop:
//   KELVO_SESSION_SCREEN=2560x1600x24 bash scripts/desktop-session.sh
//       build/bench/kelvo_bench --benchmark_filter=ProgramRecording
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/base64.hpp"
#include "busy_screen.hpp"
#include "desktop_program.hpp"
#include "recording/recording_policy.hpp"
#include "support/agent_process.hpp"
#include "support/command_output.hpp"
#include "support/fake_requests.hpp"

namespace {

using namespace std::chrono_literals;
using namespace kelvo;
using kelvo::testing::cpuSeconds;
using Clock = std::chrono::steady_clock;

constexpr auto kMeasured = 15s;  // of recording, or of ffmpeg, per round
constexpr int kRounds = 3;

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The connection the agent acts for, allowed to record, with recording kept on this computer.
std::string recordingSettings() {
  const std::string connections =
      R"([{"id": "conn_1", "platformName": "Bench", "scopes": ["screen", "input", "record"],
          "policy": {}}])";
  return R"(, "kelvo.recording.mode": "local", "kelvo.connections": {"$data": ")" +
         base::base64Encode(
             {reinterpret_cast<const std::uint8_t*>(connections.data()), connections.size()}) +
         R"("})";
}

// The main screen's size as X reports it ("2560x1600").
std::string screenSize() {
  const std::string out = testing::commandOutput("xdpyinfo | awk '/dimensions:/ {print $2}'");
  return out.substr(0, out.find('\n'));
}

// Keeps the agent acting (and so the program recording) for `span`; false when a request failed.
bool actFor(testing::FakeConnection& connection, std::size_t& read, int& sent,
            std::chrono::milliseconds span) {
  const auto until = Clock::now() + span;
  while (Clock::now() < until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    const std::string id = "w" + std::to_string(++sent);
    const auto reply = testing::askOnce(
        connection, read,
        R"({"id": ")" + id + R"(", "method": "actions.perform", "connectionId": "conn_1",
            "params": {"actions": [{"type": "wait", "ms": )" +
            std::to_string(std::clamp<long long>(left.count(), 1, 1000)) + "}]}}",
        id);
    if (!reply || !reply->contains("result")) return false;
  }
  return true;
}

// CPU seconds per second of ffmpeg recording the same screen with the program's settings: over
// kMeasured once it has run for kWarmUp (its start and its encoder's first use of its memory
// left out, as the program's rounds after the first leave them out), and over its whole run.
struct FfmpegCost {
  double steady = 0;
  double whole = 0;
};

constexpr auto kWarmUp = 8s;

FfmpegCost ffmpegCost(const std::string& size) {
  const auto plan = RecordingPlan::size(std::stoll(size.substr(0, size.find('x'))),
                                        std::stoll(size.substr(size.find('x') + 1)));
  const std::string scale = std::to_string(plan.width) + ":" + std::to_string(plan.height);
  const auto file = std::filesystem::temp_directory_path() / "kelvo-ffmpeg-bench.mp4";
  const auto span = kWarmUp + kMeasured;
  const auto started = Clock::now();
  const pid_t pid = bench::start({"ffmpeg",
                                  "-nostdin",
                                  "-loglevel",
                                  "error",
                                  "-y",
                                  "-f",
                                  "x11grab",
                                  "-framerate",
                                  std::to_string(RecordingPlan::kFramesPerSecond),
                                  "-video_size",
                                  size,
                                  "-i",
                                  std::getenv("DISPLAY"),
                                  "-t",
                                  std::to_string(span.count()),
                                  "-filter_threads",
                                  "1",
                                  "-vf",
                                  "scale=" + scale + ":flags=bilinear",
                                  "-c:v",
                                  "libx264",
                                  "-preset",
                                  "superfast",
                                  "-threads",
                                  "1",
                                  "-profile:v",
                                  "high",
                                  "-pix_fmt",
                                  "yuv420p",
                                  "-b:v",
                                  std::to_string(RecordingPlan::bitRate(plan.width, plan.height)),
                                  "-g",
                                  std::to_string(RecordingPlan::kKeyFrameInterval),
                                  "-keyint_min",
                                  "1",
                                  "-movflags",
                                  "+faststart",
                                  file.string()});
  if (pid <= 0) return {};
  std::this_thread::sleep_for(kWarmUp);
  const double warm = cpuSeconds(pid);
  const auto measuredFrom = Clock::now();
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double measured = std::chrono::duration<double>(Clock::now() - measuredFrom).count();
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  std::filesystem::remove(file);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  const double total = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return {.steady = (total - warm) / measured, .whole = total / wall};
}

// The recorded seconds of the newest file in the program's recordings folder, by ffprobe.
double newestRecordingSeconds() {
  const auto folder = std::filesystem::path(std::getenv("HOME")) / "Videos" / "Kelvo";
  std::error_code error;
  std::filesystem::path newest;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (newest.empty() || entry.last_write_time() > std::filesystem::last_write_time(newest)) {
      newest = entry.path();
    }
  }
  if (newest.empty()) return 0;
  const std::string out = testing::commandOutput(
      "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + newest.string() + "'");
  return std::atof(out.c_str());
}

// One round: the program records for kMeasured while the agent acts; then, once the recording
// has paused, ffmpeg records the same screen. The program's file stays open over the rounds, so
// the median round is one without the encoder's start. Ratios of medians over the rounds.
void programRecording(benchmark::State& state, bool changing) {
  if (std::getenv("DISPLAY") == nullptr) {
    return state.SkipWithError("no X display: run inside scripts/desktop-session.sh");
  }
  if (!bench::onPath("ffmpeg") || !bench::onPath("xdpyinfo")) {
    return state.SkipWithError("needs ffmpeg and xdpyinfo");
  }
  // Acting needs the accessibility bus switched on.
  std::system(
      "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
      "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "
      "variant:boolean:true >/dev/null");
  const std::string size = screenSize();
  std::vector<pid_t> movers;
  if (changing) {
    bench::BusyScreen::get();
    // A large terminal scrolling text faster than the frame rate: every frame differs.
    movers.push_back(bench::start({"xterm", "-geometry", "200x60+600+300", "-e", "sh", "-c",
                                   "while :; do date +%s%N; ls -l /usr/bin | head -30; "
                                   "sleep 0.03; done"}));
    std::this_thread::sleep_for(2s);
  }
  bench::DesktopProgram program(recordingSettings());
  if (!program.connection) return state.SkipWithError("the program did not connect");
  auto& agent = *program.agent;
  std::this_thread::sleep_for(2s);  // start-up work settles; set-up, not measured
  std::size_t read = 0;
  int sent = 0;
  std::vector<double> ours, theirs, theirsWhole;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      // The recording starts with the first action; measured from a second in.
      if (!actFor(*program.connection, read, sent, 1s)) {
        return state.SkipWithError("the agent's actions failed");
      }
      const double before = cpuSeconds(agent.pid());
      const auto start = Clock::now();
      if (!actFor(*program.connection, read, sent, kMeasured)) {
        return state.SkipWithError("the agent's actions failed");
      }
      const double wall = std::chrono::duration<double>(Clock::now() - start).count();
      ours.push_back((cpuSeconds(agent.pid()) - before) / wall);
      if (!changing) continue;
      // The capture pauses once the agent has been idle for a while.
      std::this_thread::sleep_for(RecordingPlan::kIdleTimeout + 1s);
      const auto ffmpeg = ffmpegCost(size);
      if (ffmpeg.whole <= 0) return state.SkipWithError("ffmpeg failed");
      theirs.push_back(ffmpeg.steady);
      theirsWhole.push_back(ffmpeg.whole);
    }
  }
  agent.signal(SIGTERM);
  agent.wait(20s);
  for (pid_t pid : movers) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  state.SetLabel(size);
  state.counters["program_cpu_s_per_recorded_s"] = median(ours);
  state.counters["recorded_s_in_file"] = newestRecordingSeconds();
  if (changing) {
    state.counters["ffmpeg_cpu_s_per_s"] = median(theirs);
    state.counters["ffmpeg_whole_run_cpu_s_per_s"] = median(theirsWhole);
    state.counters["ratio_to_ffmpeg"] = median(ours) / median(theirs);
  }
}

void BM_ProgramRecordingChangingScreen(benchmark::State& state) {
  programRecording(state, true);
}
void BM_ProgramRecordingStillScreen(benchmark::State& state) {
  programRecording(state, false);
}
// The still screen first: the changing one leaves its busy windows on the screen.
BENCHMARK(BM_ProgramRecordingStillScreen)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ProgramRecordingChangingScreen)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
