#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// Key names an agent may press, and the X keysym each one produces. Letter and digit names
// press the key that produces that character on the current keyboard layout.
struct KeyCodes {
  KeyCodes() = delete;

  // Every name, lowercase; built once on first use, never changed.
  static const std::map<std::string, std::uint32_t, std::less<>>& map();
  // The keysym of `name`, matched exactly (callers lowercase first); nothing for another name.
  static std::optional<std::uint32_t> code(std::string_view name);

  // What a list of names presses, the one reading the input driver and the shortcut checks
  // share: "cmd" and "ctrl" both hold Control here, "alt" Alt, "shift" Shift and "fn" nothing
  // (modifier names matched ignoring letter case); the last other name is the key, and a chord
  // whose last other name is unknown, or that has none, presses nothing.
  struct Chord {
    bool control = false;
    bool alt = false;
    bool shift = false;
    std::optional<std::uint32_t> key;
    friend bool operator==(const Chord&, const Chord&) = default;
  };
  static Chord chord(const std::vector<std::string>& names);
};

}  // namespace kelvo
