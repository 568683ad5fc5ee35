#include "desktop/key_codes.hpp"

#include <utility>

#include "base/text.hpp"

namespace kelvo {

namespace {

std::map<std::string, std::uint32_t, std::less<>> buildMap() {
  std::map<std::string, std::uint32_t, std::less<>> map;
  // Letters and digits: their Latin-1 keysyms are the characters themselves.
  for (char c = 'a'; c <= 'z'; ++c) map.emplace(std::string(1, c), static_cast<std::uint32_t>(c));
  for (char c = '0'; c <= '9'; ++c) map.emplace(std::string(1, c), static_cast<std::uint32_t>(c));
  const std::pair<const char*, std::uint32_t> named[] = {
      // punctuation
      {"equal", 0x3d},
      {"minus", 0x2d},
      {"rightbracket", 0x5d},
      {"leftbracket", 0x5b},
      {"quote", 0x27},  // apostrophe
      {"semicolon", 0x3b},
      {"backslash", 0x5c},
      {"comma", 0x2c},
      {"slash", 0x2f},
      {"period", 0x2e},
      {"grave", 0x60},
      // editing; "delete" is the key left of the cursor, "forwarddelete" the one right of it
      {"return", 0xff0d},
      {"enter", 0xff0d},
      {"tab", 0xff09},
      {"space", 0x20},
      {"delete", 0xff08},  // BackSpace
      {"backspace", 0xff08},
      {"escape", 0xff1b},
      {"esc", 0xff1b},
      {"forwarddelete", 0xffff},  // Delete
      // navigation
      {"home", 0xff50},
      {"end", 0xff57},
      {"pageup", 0xff55},    // Prior
      {"pagedown", 0xff56},  // Next
      {"left", 0xff51},
      {"right", 0xff53},
      {"down", 0xff54},
      {"up", 0xff52},
  };
  for (const auto& [name, keysym] : named) map.emplace(name, keysym);
  // F1 to F12 are consecutive keysyms.
  for (std::uint32_t i = 1; i <= 12; ++i) map.emplace("f" + std::to_string(i), 0xffbe + i - 1);
  return map;
}

}  // namespace

const std::map<std::string, std::uint32_t, std::less<>>& KeyCodes::map() {
  static const auto table = buildMap();
  return table;
}

std::optional<std::uint32_t> KeyCodes::code(std::string_view name) {
  const auto& table = map();
  if (auto it = table.find(name); it != table.end()) return it->second;
  return std::nullopt;
}

KeyCodes::Chord KeyCodes::chord(const std::vector<std::string>& names) {
  Chord chord;
  for (const std::string& raw : names) {
    const std::string name = base::lowercased(raw);
    if (name == "cmd" || name == "ctrl") {
      chord.control = true;
    } else if (name == "alt") {
      chord.alt = true;
    } else if (name == "shift") {
      chord.shift = true;
    } else if (name != "fn") {
      chord.key = code(name);
    }
  }
  return chord;
}

}  // namespace kelvo
