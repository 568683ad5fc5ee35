#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/fwd.hpp>

#include "base/expected.hpp"
#include "platform/screen_grabber.hpp"

namespace kelvo::platform {

// What the simulated screen shows and how grabbing it goes (scenario section "capture").
struct SimCaptureScript {
  struct Area {
    base::Rect frame;         // global points
    std::uint32_t color = 0;  // 0xRRGGBB
    friend bool operator==(const Area&, const Area&) = default;
  };
  std::uint32_t background = 0x336699;  // 0xRRGGBB
  std::vector<Area> areas;              // painted in order over the background
  // When set, every grab fails this way (the screens are still measured).
  std::optional<GrabFailure::Kind> failure;
  friend bool operator==(const SimCaptureScript&, const SimCaptureScript&) = default;

  // Reads the section's JSON value; the message names the offending member.
  static Expected<SimCaptureScript, std::string> parse(const boost::json::value& section);
};

}  // namespace kelvo::platform
