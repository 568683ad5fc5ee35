// "screenshot" asked of the running program on the real desktop: a hidden application's window,
// on screen and seen there by the test, is missing from the program's picture; the capture's
// shared memory is given back once screenshots stop, and the next one still leaves the window
// out.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <boost/json/serialize.hpp>

#include "base/base64.hpp"
#include "blackbox_support.hpp"
#include "platform/linux/x11/x_screen_grabber.hpp"
#include "real_desktop_support.hpp"
#include "x_screen_support.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kColour = 0x33cc66;

long pixelsOf(const base::PixelImage& image, std::uint32_t rgb) {
  long count = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) count += image.rgbAt(x, y) == rgb ? 1 : 0;
  }
  return count;
}

// Whether the process maps a System V shared memory segment of exactly `bytes` (rounded up to
// whole pages), as the capture's segment for the whole screen is.
bool mapsSegmentOf(pid_t pid, std::size_t bytes) {
  const std::size_t page = 4096;
  const std::size_t size = (bytes + page - 1) / page * page;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("SYSV") == std::string::npos) continue;
    std::istringstream range(line.substr(0, line.find(' ')));
    std::size_t from = 0;
    std::size_t to = 0;
    char dash = 0;
    range >> std::hex >> from >> dash >> to;
    if (to - from == size) return true;
  }
  return false;
}

TEST_F(BlackBoxTest, AHiddenWindowIsLeftOutOfTheRealScreenAndTheCaptureMemoryGoesBackWhenIdle) {
  KeychainToken token("screenshot-token");
  AgentProcess xterm({"-bg", "#33cc66", "-fg", "#33cc66", "-geometry", "40x10-60-60"}, {},
                     dir.path() / "xterm.log", "/usr/bin/xterm");
  ASSERT_TRUE(xterm.started());
  platform::XScreenGrabber grabber;
  const auto onScreen = [&] {
    auto grabbed = grabber.grab({.showCursor = false});
    return grabbed && pixelsOf(grabbed->image, kColour) > 1000;
  };
  ASSERT_TRUE(waitFor(onScreen, 20s)) << "the xterm never showed on the screen";

  const std::string xtermId =
      std::filesystem::exists("/usr/share/applications/debian-xterm.desktop") ? "debian-xterm"
                                                                              : "XTerm";
  settings(R"({"KelvoMode": "cloud", "dev.kelvo.hiddenApps": [")" + xtermId + R"("]})");
  launch({}, /*real=*/true);
  auto connection = service.waitForConnection(0, 20s);
  ASSERT_TRUE(connection) << process->output();
  // The program's own window may open over the xterm: wait until the xterm shows again.
  ASSERT_TRUE(waitFor(onScreen, 20s)) << "the xterm stays covered";

  const auto screenshot = [&](const std::string& id) -> std::optional<long> {
    auto reply =
        request(*connection,
                R"({"id":")" + id + R"(","method":"screenshot","params":{"format":"png"}})", id);
    if (!reply || !reply->contains("result")) {
      ADD_FAILURE() << (reply ? boost::json::serialize(*reply) : "no reply");
      return std::nullopt;
    }
    auto bytes = base::base64Decode(reply->at("result").at("data").as_string());
    if (!bytes) return std::nullopt;
    return pngPixelsOf({bytes->begin(), bytes->end()}, kColour);
  };
  EXPECT_EQ(screenshot("1"), 0) << "the hidden xterm shows in the picture";
  EXPECT_TRUE(onScreen()) << "the xterm left the screen during the screenshot";

  const auto screen = grabber.mainScreen();
  ASSERT_TRUE(screen);
  const auto segment = static_cast<std::size_t>(screen->width * screen->height * 4);
  EXPECT_TRUE(mapsSegmentOf(process->pid(), segment));
  EXPECT_TRUE(waitFor([&] { return !mapsSegmentOf(process->pid(), segment); }, 40s))
      << "the capture keeps its shared memory while idle";

  EXPECT_EQ(screenshot("2"), 0);
}

}  // namespace
}  // namespace kelvo::testing
