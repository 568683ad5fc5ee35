#pragma once

#include <array>
#include <string_view>

#include "protocol/json_coding.hpp"

namespace kelvo {

// Whether the computer can be used by an agent right now.
enum class Availability { asleep, noGUISession, ready, screenLocked };

constexpr auto rawValues(Availability) {
  return std::to_array<std::string_view>({"asleep", "no_gui_session", "ready", "screen_locked"});
}

}  // namespace kelvo
