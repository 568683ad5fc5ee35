// A screenshot as the agent waits for it: capture of the primary output (shared memory),
// the window list, scaling, JPEG or PNG encoding, Base64 and the JSON reply text, on the real X
// display. Beside it, in the same run, what a user would run instead: scrot and ImageMagick's
// import writing the root window to a file. Run inside the desktop session at 1920x1080:
//   bash scripts/desktop-session.sh build/bench/kelvo_bench --benchmark_filter=Screenshot
// The session is made busy first (terminals full of text, the GTK widget factory).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include "base/base64.hpp"
#include "base/image_encoding.hpp"
#include "busy_screen.hpp"
#include "desktop/hidden_apps_store.hpp"
#include "desktop/screen_capture.hpp"
#include "platform/heap_settings.hpp"
#include "platform/hop.hpp"
#include "platform/linux/x11/ewmh_workspace.hpp"
#include "platform/linux/x11/x_screen_grabber.hpp"
#include "platform/settings_store.hpp"

namespace {

using namespace kelvo;

// The heap as the program sets it up, before any thread starts: the in-process road allocates
// the same buffers.
[[maybe_unused]] const bool heapBound = (platform::boundHeap(), true);

// The reply frame the router sends for one capture.
std::string replyText(CapturedImage image) {
  boost::json::object reply;
  reply["id"] = "bench";
  reply["result"] = writeScreenshot(std::move(image));
  return boost::json::serialize(reply);
}

void screenshotRequest(benchmark::State& state, ScreenshotRequestFormat format) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display: run inside scripts/desktop-session.sh");
    return;
  }
  bench::BusyScreen::get();
  const std::filesystem::path settingsFile = std::filesystem::temp_directory_path() /
                                             ("kelvo-bench-" + std::to_string(getpid()) + ".json");
  platform::SettingsStore settings(settingsFile);
  boost::asio::io_context io;
  HiddenAppsStore hidden(settings, boost::asio::make_strand(io));
  platform::XScreenGrabber grabber;
  platform::EwmhWorkspace workspace;
  ScreenCapture capture(hidden, grabber, workspace, boost::asio::make_strand(io));
  const ScreenshotParams options{.format = format, .quality = 80};
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string reply;
    std::exception_ptr failure;
    platform::spawn(io.get_executor(), [&]() -> platform::Task<void> {
      try {
        reply = replyText(co_await capture.capture(options));
      } catch (...) {
        failure = std::current_exception();
      }
    });
    io.run();
    io.restart();
    if (failure) {
      state.SkipWithError("the capture failed");
      break;
    }
    bytes = reply.size();
    benchmark::DoNotOptimize(reply.data());
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
  std::filesystem::remove(settingsFile);
}

void BM_ScreenshotRequestJpeg(benchmark::State& state) {
  screenshotRequest(state, ScreenshotRequestFormat::jpeg);
}
void BM_ScreenshotRequestPng(benchmark::State& state) {
  screenshotRequest(state, ScreenshotRequestFormat::png);
}

// One run of an outside tool writing the root window to a file, as a user would.
void outsideTool(benchmark::State& state, const std::string& tool,
                 const std::vector<std::string>& args) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display: run inside scripts/desktop-session.sh");
    return;
  }
  if (!bench::onPath(tool)) {
    state.SkipWithError((tool + " is not installed: no comparison in this run").c_str());
    return;
  }
  bench::BusyScreen::get();
  for (auto _ : state) {
    if (!bench::runToEnd(args)) {
      state.SkipWithError((tool + " failed").c_str());
      break;
    }
  }
}

std::string outFile(const char* extension) {
  return (std::filesystem::temp_directory_path() /
          ("kelvo-bench-shot-" + std::to_string(getpid()) + extension))
      .string();
}

void BM_ScreenshotScrotJpeg(benchmark::State& state) {
  outsideTool(state, "scrot", {"scrot", "-o", "-q", "80", outFile(".jpg")});
}
void BM_ScreenshotScrotPng(benchmark::State& state) {
  const std::string file = outFile(".png");
  outsideTool(state, "scrot", {"scrot", "-o", file});
  std::error_code error;
  const auto bytes = std::filesystem::file_size(file, error);
  if (!error) state.counters["bytes"] = static_cast<double>(bytes);
  std::filesystem::remove(file, error);
}
void BM_ScreenshotImportJpeg(benchmark::State& state) {
  outsideTool(state, "import", {"import", "-window", "root", "-quality", "80", outFile(".jpg")});
}
void BM_ScreenshotImportPng(benchmark::State& state) {
  outsideTool(state, "import", {"import", "-window", "root", outFile(".png")});
}

// The encoding stage alone, on one grab of the busy screen: the program's encoders beside
// libpng's own writer (default settings, one thread) as a program would call it.
std::optional<base::PixelImage> busyPicture(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display: run inside scripts/desktop-session.sh");
    return std::nullopt;
  }
  bench::BusyScreen::get();
  platform::XScreenGrabber grabber;
  auto grabbed = grabber.grab({});
  if (!grabbed) {
    state.SkipWithError("the grab failed");
    return std::nullopt;
  }
  return std::move(grabbed->image);
}

template <class Encode>
void encodeStage(benchmark::State& state, Encode&& encode) {
  const auto picture = busyPicture(state);
  if (!picture) return;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = encode(*picture);
    if (bytes == 0) {
      state.SkipWithError("the encoding failed");
      break;
    }
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_EncodePng(benchmark::State& state) {
  encodeStage(state, [](const base::PixelImage& picture) -> std::size_t {
    auto encoded = base::encodePng(picture);
    return encoded ? encoded->size() : 0;
  });
}
void BM_EncodeJpeg(benchmark::State& state) {
  encodeStage(state, [](const base::PixelImage& picture) -> std::size_t {
    auto encoded = base::encodeJpeg(picture, 80);
    return encoded ? encoded->size() : 0;
  });
}
// libpng is handed the picture already as RGB (converted before timing), so it does less than
// the program's encoder does.
void BM_EncodePngLibpng(benchmark::State& state) {
  const auto picture = busyPicture(state);
  if (!picture) return;
  const base::PixelImage& rgb = *picture;
  std::vector<std::uint8_t> packed;
  packed.reserve(static_cast<std::size_t>(rgb.width) * rgb.height * 3);
  for (int y = 0; y < rgb.height; ++y) {
    for (int x = 0; x < rgb.width; ++x) {
      const std::uint32_t colour = rgb.rgbAt(x, y);
      packed.insert(packed.end(),
                    {static_cast<std::uint8_t>(colour >> 16),
                     static_cast<std::uint8_t>(colour >> 8), static_cast<std::uint8_t>(colour)});
    }
  }
  std::vector<std::uint8_t> out;
  std::size_t bytes = 0;
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(rgb.width);
    image.height = static_cast<png_uint_32>(rgb.height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(image, size, 0, packed.data(), 0, nullptr)) {
      state.SkipWithError("libpng failed");
      break;
    }
    out.resize(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, packed.data(), 0, nullptr)) {
      state.SkipWithError("libpng failed");
      break;
    }
    bytes = size;
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
// The floor a JPEG screenshot is held to: one grab of the screen into the grabber's shared memory
// and TurboJPEG's encoding of it on one thread, nothing else (no window list, no threads, no
// Base64, no reply).
void BM_GrabAndEncodeJpeg(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display: run inside scripts/desktop-session.sh");
    return;
  }
  bench::BusyScreen::get();
  platform::XScreenGrabber grabber;
  tjhandle handle = tjInitCompress();
  unsigned long size = 0;
  (void)grabber.grab({.showCursor = false, .borrowPixels = true});  // sets up its shared memory
  for (auto _ : state) {
    auto grabbed = grabber.grab({.showCursor = false, .borrowPixels = true});
    if (!grabbed) {
      state.SkipWithError("the grab failed");
      break;
    }
    const base::PixelImage& picture = grabbed->image;
    unsigned char* out = nullptr;
    const int format = picture.format == base::PixelFormat::rgb ? TJPF_RGB : TJPF_BGRX;
    if (tjCompress2(handle, picture.data(), picture.width, static_cast<int>(picture.stride),
                    picture.height, format, &out, &size, TJSAMP_420, 80, TJFLAG_FASTDCT) != 0) {
      state.SkipWithError("TurboJPEG failed");
    }
    tjFree(out);
  }
  tjDestroy(handle);
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_GrabAndEncodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodePngLibpng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_ScreenshotRequestJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScreenshotRequestPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScreenshotScrotJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_ScreenshotScrotPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_ScreenshotImportJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScreenshotImportPng)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
