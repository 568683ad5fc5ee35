#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace kelvo::testing {

// A picture read from the display: rows of 0xRRGGBB.
struct TrayPicture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// A system tray on the session's display while it lives, as a desktop's panel offers one: it owns
// the tray selection of the first screen (_NET_SYSTEM_TRAY_S0), says so to the programs already
// running (the MANAGER message on the root window) and takes the icons' requests to be docked. Like
// a panel without its own visual, it embeds a docked icon (XEmbed) into a slot of one colour, whose
// pixels the icon is drawn over.
class SystemTray {
 public:
  // The slot an icon is embedded in is kSlot square at kSlotAt (root coordinates, both ways), the
  // icon kIcon square in its middle.
  static constexpr int kSlot = 32;
  static constexpr int kIcon = 22;
  static constexpr int kSlotAt = 40;

  SystemTray();
  ~SystemTray();
  SystemTray(const SystemTray&) = delete;
  SystemTray& operator=(const SystemTray&) = delete;
  // True when it owns the selection.
  bool ok() const { return window_ != 0; }
  // Waits for an icon's request to be docked (SYSTEM_TRAY_REQUEST_DOCK); false on time-out.
  bool waitForIcon(std::chrono::milliseconds bound);
  // Shows the docked icon in its slot, the slot painted `background` (0xRRGGBB), and returns the
  // slot's picture once the icon has drawn itself there and holds still; none without a docked
  // icon or when it never draws within `bound`.
  std::optional<TrayPicture> showIcon(std::uint32_t background, std::chrono::milliseconds bound);

 private:
  std::optional<TrayPicture> grabSlot() const;

  void* display_ = nullptr;
  unsigned long window_ = 0;
  unsigned long icon_ = 0;
  unsigned long slot_ = 0;
};

// A window on the screen, in root coordinates.
struct ScreenBox {
  int x = 0, y = 0, width = 0, height = 0;
};

// The largest pop-up window (override-redirect, as a menu or the tray panel) the process `pid`
// shows now, of those narrower than `narrowerThan` (the program's overlays over the whole screen
// left out); none without one.
std::optional<ScreenBox> popupOf(pid_t pid, int narrowerThan = std::numeric_limits<int>::max());

// The WCAG 2 contrast ratio (1 to 21) of two 0xRRGGBB colours, by relative luminance.
double contrastRatio(std::uint32_t one, std::uint32_t other);

}  // namespace kelvo::testing
