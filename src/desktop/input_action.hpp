#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "base/geometry.hpp"
#include "protocol/json_coding.hpp"

// One executable input action, and the reader that turns an action object of an
// "actions.perform" request into one.
namespace kelvo {

struct InputAction {
  // The order is the input driver's button number (left 0, right 1, middle 2).
  enum class MouseButton { left, right, middle };
  // The order indexes the input driver's flag table.
  enum class Modifier { cmd, shift, alt, ctrl, fn };

  using Point = base::Point;

  struct Move {
    double x = 0;
    double y = 0;
    friend bool operator==(const Move&, const Move&) = default;
  };
  struct Click {
    double x = 0;
    double y = 0;
    MouseButton button = MouseButton::left;
    std::int64_t count = 1;
    std::vector<Modifier> modifiers{};
    friend bool operator==(const Click&, const Click&) = default;
  };
  struct MouseDown {
    double x = 0;
    double y = 0;
    MouseButton button = MouseButton::left;
    friend bool operator==(const MouseDown&, const MouseDown&) = default;
  };
  struct MouseUp {
    double x = 0;
    double y = 0;
    MouseButton button = MouseButton::left;
    friend bool operator==(const MouseUp&, const MouseUp&) = default;
  };
  struct Drag {
    Point from{};
    Point to{};
    MouseButton button = MouseButton::left;
    std::int64_t durationMs = 300;
    friend bool operator==(const Drag&, const Drag&) = default;
  };
  struct Scroll {
    double x = 0;
    double y = 0;
    double dx = 0;
    double dy = 0;
    friend bool operator==(const Scroll&, const Scroll&) = default;
  };
  struct Type {
    std::string text{};
    friend bool operator==(const Type&, const Type&) = default;
  };
  struct Key {
    std::vector<std::string> keys{};  // key and modifier names as the agent wrote them
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct Wait {
    std::int64_t ms = 0;
    friend bool operator==(const Wait&, const Wait&) = default;
  };
  struct ClickElement {
    std::string snapshotId{};
    std::string elementId{};
    friend bool operator==(const ClickElement&, const ClickElement&) = default;
  };
  struct SetValue {
    std::string snapshotId{};
    std::string elementId{};
    std::string text{};
    friend bool operator==(const SetValue&, const SetValue&) = default;
  };

  // The cases, in the order of `Value`'s alternatives.
  enum class Kind {
    move,
    click,
    mouseDown,
    mouseUp,
    drag,
    scroll,
    type,
    key,
    wait,
    clickElement,
    setValue
  };
  using Value = std::variant<Move, Click, MouseDown, MouseUp, Drag, Scroll, Type, Key, Wait,
                             ClickElement, SetValue>;

  Value value;

  Kind kind() const { return static_cast<Kind>(value.index()); }
  // The payload when the action is of case T, else null.
  template <class T>
  const T* as() const {
    return std::get_if<T>(&value);
  }

  // Reads one action object. Throws protocol::InvalidRequest ("invalid_request") for every
  // refusal, with nothing about which key was at fault. Reads nothing else, has no side
  // effects, ignores keys that do not belong to the action's type, and enforces no ranges.
  static InputAction parse(const boost::json::object& object);

  // Reads a whole "actions" list before any of it runs: `actions` must be an array whose every
  // element is an object, and the first element that does not parse refuses the whole list.
  // An empty array is a valid list. Throws protocol::InvalidRequest.
  static std::vector<InputAction> parseList(const boost::json::value& actions);

  static InputAction move(double x, double y) { return {Move{x, y}}; }
  static InputAction click(double x, double y, MouseButton button = MouseButton::left,
                           std::int64_t count = 1, std::vector<Modifier> modifiers = {}) {
    return {Click{x, y, button, count, std::move(modifiers)}};
  }
  static InputAction mouseDown(double x, double y, MouseButton button = MouseButton::left) {
    return {MouseDown{x, y, button}};
  }
  static InputAction mouseUp(double x, double y, MouseButton button = MouseButton::left) {
    return {MouseUp{x, y, button}};
  }
  static InputAction drag(Point from, Point to, MouseButton button = MouseButton::left,
                          std::int64_t durationMs = 300) {
    return {Drag{from, to, button, durationMs}};
  }
  static InputAction scroll(double x, double y, double dx = 0, double dy = 0) {
    return {Scroll{x, y, dx, dy}};
  }
  static InputAction type(std::string text) { return {Type{std::move(text)}}; }
  static InputAction key(std::vector<std::string> keys) { return {Key{std::move(keys)}}; }
  static InputAction wait(std::int64_t ms) { return {Wait{ms}}; }
  static InputAction clickElement(std::string snapshotId, std::string elementId) {
    return {ClickElement{std::move(snapshotId), std::move(elementId)}};
  }
  static InputAction setValue(std::string snapshotId, std::string elementId, std::string text) {
    return {SetValue{std::move(snapshotId), std::move(elementId), std::move(text)}};
  }

  friend bool operator==(const InputAction&, const InputAction&) = default;
};

constexpr auto rawValues(InputAction::MouseButton) {
  return std::to_array<std::string_view>({"left", "right", "middle"});
}

constexpr auto rawValues(InputAction::Modifier) {
  return std::to_array<std::string_view>({"cmd", "shift", "alt", "ctrl", "fn"});
}

// The "type" text of each case on the wire.
constexpr auto rawValues(InputAction::Kind) {
  return std::to_array<std::string_view>({"move", "click", "mouse_down", "mouse_up", "drag",
                                          "scroll", "type", "key", "wait", "click_element",
                                          "set_value"});
}

// The params of an "actions.perform" request, read before anything of it runs.
struct ActionsParams {
  std::vector<InputAction> actions{};
  // The application the agent expects in front; an empty, absent or ill-typed
  // "expectBundleId" means no expectation.
  std::optional<std::string> expectBundleId{};

  // Throws protocol::InvalidRequest when "actions" is missing, not an array of objects, or one
  // of its actions does not parse.
  static ActionsParams read(const boost::json::object& params);
};

}  // namespace kelvo
