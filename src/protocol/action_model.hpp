#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "protocol/json_coding.hpp"

// The typed description of one element of the "actions" list of "actions.perform". Requests are
// not read through it: the input-action parser of the desktop layer (InputAction::parse) is the
// reading that runs, with its own defaults and leniency.
namespace kelvo {

// The action types.
enum class TypeEnum {
  click,
  clickElement,
  drag,
  key,
  mouseDown,
  mouseUp,
  move,
  scroll,
  setValue,
  type,
  wait,
};

constexpr auto rawValues(TypeEnum) {
  return std::to_array<std::string_view>({"click", "click_element", "drag", "key", "mouse_down",
                                          "mouse_up", "move", "scroll", "set_value", "type",
                                          "wait"});
}

enum class MouseButton { middle, mouseButtonLeft, mouseButtonRight };

constexpr auto rawValues(MouseButton) {
  return std::to_array<std::string_view>({"middle", "left", "right"});
}

// "win" is part of the vocabulary, but the running parser drops it.
enum class Modifier { alt, cmd, ctrl, fn, shift, win };

constexpr auto rawValues(Modifier) {
  return std::to_array<std::string_view>({"alt", "cmd", "ctrl", "fn", "shift", "win"});
}

// Where a drag starts.
struct From {
  double x = 0;
  double y = 0;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("x", &From::x), json::field("y", &From::y)};
  }
  friend bool operator==(const From&, const From&) = default;
};

// Where a drag ends; the same shape as From, kept a separate type.
struct To {
  double x = 0;
  double y = 0;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("x", &To::x), json::field("y", &To::y)};
  }
  friend bool operator==(const To&, const To&) = default;
};

// One input action. Only "type" is required; the model has no defaults.
struct Action {
  TypeEnum type = TypeEnum::click;
  std::optional<double> x{};
  std::optional<double> y{};
  std::optional<MouseButton> button{};
  std::optional<std::int64_t> count{};
  std::optional<std::vector<Modifier>> modifiers{};
  std::optional<std::int64_t> durationMS{};
  std::optional<From> from{};
  std::optional<To> to{};
  std::optional<double> dx{};
  std::optional<double> dy{};
  std::optional<std::string> text{};
  std::optional<std::vector<std::string>> keys{};
  std::optional<std::int64_t> ms{};
  std::optional<std::string> elementID{};
  std::optional<std::string> snapshotID{};

  static constexpr auto jsonFields() {
    return std::tuple{json::field("type", &Action::type),
                      json::field("x", &Action::x),
                      json::field("y", &Action::y),
                      json::field("button", &Action::button),
                      json::field("count", &Action::count),
                      json::field("modifiers", &Action::modifiers),
                      json::field("durationMs", &Action::durationMS),
                      json::field("from", &Action::from),
                      json::field("to", &Action::to),
                      json::field("dx", &Action::dx),
                      json::field("dy", &Action::dy),
                      json::field("text", &Action::text),
                      json::field("keys", &Action::keys),
                      json::field("ms", &Action::ms),
                      json::field("elementId", &Action::elementID),
                      json::field("snapshotId", &Action::snapshotID)};
  }
  friend bool operator==(const Action&, const Action&) = default;
};

}  // namespace kelvo
