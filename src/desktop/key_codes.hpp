#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo {

// Key names an agent may press, and the X keysym each one produces. Letter and digit names
// press the key that produces that character on the current keyboard layout.
struct KeyCodes {
  KeyCodes() = delete;

  // Every name, lowercase; built once on first use, never changed.
  static const std::map<std::string, std::uint32_t, std::less<>>& map();
  // The keysym of `name`, matched exactly (callers lowercase first); nothing for another name.
  static std::optional<std::uint32_t> code(std::string_view name);
};

}  // namespace kelvo
