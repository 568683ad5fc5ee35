#include "app/agent_cursor_wording.hpp"

#include <map>
#include <string_view>

#include "base/text.hpp"

namespace kelvo::AgentCursorWording {

namespace {

const std::map<std::string, std::string_view, std::less<>>& symbols() {
  static const std::map<std::string, std::string_view, std::less<>> table{
      {"cmd", "\u2318"},    {"command", "\u2318"}, {"shift", "\u21E7"},     {"alt", "\u2325"},
      {"option", "\u2325"}, {"ctrl", "\u2303"},    {"control", "\u2303"},   {"fn", "fn "},
      {"return", "\u21A9"}, {"enter", "\u21A9"},   {"tab", "\u21E5"},       {"escape", "\u238B"},
      {"esc", "\u238B"},    {"delete", "\u232B"},  {"backspace", "\u232B"}, {"space", "\u2423"},
      {"up", "\u2191"},     {"down", "\u2193"},    {"left", "\u2190"},      {"right", "\u2192"},
  };
  return table;
}

}  // namespace

std::string chord(const std::vector<std::string>& keys) {
  std::string label;
  for (const auto& key : keys) {
    const auto found = symbols().find(base::lowercased(key));
    label += found != symbols().end() ? std::string(found->second) : base::uppercased(key);
  }
  return label;
}

}  // namespace kelvo::AgentCursorWording
