#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <atspi/atspi-constants.h>

// How AT-SPI's roles, states and action names become the names the program uses
// (docs/accessibility-roles.md). Pure functions of what the bus reported.
namespace kelvo::platform::atspi {

// An element's states as AT-SPI's bit set: bit n is AtspiStateType n.
using StateBits = std::uint64_t;

constexpr StateBits bit(AtspiStateType state) {
  return StateBits{1} << static_cast<unsigned>(state);
}
constexpr bool has(StateBits states, AtspiStateType state) {
  return (states & bit(state)) != 0;
}

// What the program calls an element.
struct AxKind {
  std::string role;
  std::optional<std::string> subrole;
  bool enabled = false;
  bool focused = false;
  friend bool operator==(const AxKind&, const AxKind&) = default;
};

// `parentRole` matters only for menus: one inside a menu bar is a menu bar item.
AxKind axKind(AtspiRole role, StateBits states, AtspiRole parentRole = ATSPI_ROLE_INVALID);

bool isWindowRole(AtspiRole role);
// Text the user types into: its value is its text.
bool isTextInputRole(AtspiRole role);
// Text shown, not typed: its value is its name, and it has no title.
bool isStaticTextRole(AtspiRole role);
// Check boxes, toggles and radio buttons: their value is 1 when checked, else 0.
bool isCheckableRole(AtspiRole role);

// The program's names for an element's actions, in the same order: the first press-like action
// is "AXPress", the first menu-like one "AXShowMenu", the others keep their own names.
std::vector<std::string> axActionNames(const std::vector<std::string>& native);

}  // namespace kelvo::platform::atspi
