// Encoding a 2560x1600 screen whose content keeps changing at 8 frames a second: the process
// CPU time (all encoder threads) per recorded second, to compare with a quarter of one core.
#include <filesystem>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "recording/mp4_encoder.hpp"
#include "recording/recording_policy.hpp"

namespace {

double processCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_RecordOneSecondOf2560x1600(benchmark::State& state) {
  using namespace kelvo;
  const auto size = RecordingPlan::size(2560, 1600);
  const auto file = std::filesystem::temp_directory_path() / "kelvo-recording-bench.mp4";
  auto encoder = Mp4Encoder::open(file, {.width = static_cast<int>(size.width),
                                         .height = static_cast<int>(size.height),
                                         .bitRate = RecordingPlan::bitRate(size.width, size.height),
                                         .framesPerSecond = RecordingPlan::kFramesPerSecond,
                                         .keyFrameInterval = RecordingPlan::kKeyFrameInterval});
  if (!encoder) {
    state.SkipWithError(encoder.error().c_str());
    return;
  }
  auto picture =
      platform::PixelImage::filled(2560, 1600, platform::PixelFormat::bgrx, 240, 240, 240);
  std::int64_t frame = 0;
  const double cpuBefore = processCpuSeconds();
  for (auto _ : state) {
    for (int i = 0; i < RecordingPlan::kFramesPerSecond; ++i, ++frame) {
      // A moving block of text-like stripes: a typical changing window.
      const int x = static_cast<int>((frame * 37) % 2200);
      picture.fill({x, 300, 360, 400}, static_cast<std::uint8_t>(frame * 13), 30, 90);
      picture.fill({0, static_cast<int>(frame % 1600), 2560, 2}, 0, 0, 0);
      encoder.value()->add(picture, std::chrono::microseconds(frame * 125000));
    }
  }
  state.counters["cpu_s_per_recorded_s"] =
      (processCpuSeconds() - cpuBefore) / static_cast<double>(state.iterations());
  encoder.value()->discard();
}
BENCHMARK(BM_RecordOneSecondOf2560x1600)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
