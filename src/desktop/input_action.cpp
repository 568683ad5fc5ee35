#include "desktop/input_action.hpp"

#include <utility>

#include "protocol/json_coding.hpp"
#include "protocol/request_params.hpp"

namespace kelvo {

namespace {

namespace param = protocol::param;

// Any text outside the three button words, or a value of another type, is the left button.
InputAction::MouseButton readButton(const boost::json::object& object) {
  const std::optional<std::string_view> word = param::string(object, "button");
  if (!word) return InputAction::MouseButton::left;
  return json::fromRawValue<InputAction::MouseButton>(*word).value_or(
      InputAction::MouseButton::left);
}

// Names outside the five are skipped; a list holding anything but strings gives none at all.
std::vector<InputAction::Modifier> readModifiers(const boost::json::object& object) {
  std::vector<InputAction::Modifier> modifiers;
  const std::optional<std::vector<std::string>> names = param::stringList(object, "modifiers");
  if (!names) return modifiers;
  for (const std::string& name : *names) {
    if (const auto modifier = json::fromRawValue<InputAction::Modifier>(name)) {
      modifiers.push_back(*modifier);
    }
  }
  return modifiers;
}

InputAction::Point requirePoint(const boost::json::object& object, std::string_view key) {
  const param::Point point = param::requirePoint(object, key);
  return {point.x, point.y};
}

std::string requireText(const boost::json::object& object, std::string_view key) {
  return std::string(param::requireString(object, key));
}

}  // namespace

InputAction InputAction::parse(const boost::json::object& object) {
  const std::string_view typeName = param::requireString(object, "type");
  const MouseButton button = readButton(object);
  const std::optional<Kind> kind = json::fromRawValue<Kind>(typeName);
  if (!kind) throw protocol::InvalidRequest();

  switch (*kind) {
    case Kind::move:
      return move(param::requireNumber(object, "x"), param::requireNumber(object, "y"));
    case Kind::click: {
      const double x = param::requireNumber(object, "x");
      const double y = param::requireNumber(object, "y");
      return click(x, y, button, param::integer(object, "count").value_or(1),
                   readModifiers(object));
    }
    case Kind::mouseDown:
      return mouseDown(param::requireNumber(object, "x"), param::requireNumber(object, "y"),
                       button);
    case Kind::mouseUp:
      return mouseUp(param::requireNumber(object, "x"), param::requireNumber(object, "y"), button);
    case Kind::drag: {
      const Point from = requirePoint(object, "from");
      const Point to = requirePoint(object, "to");
      return drag(from, to, button, param::integer(object, "durationMs").value_or(300));
    }
    case Kind::scroll: {
      const double x = param::requireNumber(object, "x");
      const double y = param::requireNumber(object, "y");
      return scroll(x, y, param::number(object, "dx").value_or(0),
                    param::number(object, "dy").value_or(0));
    }
    case Kind::type:
      return type(requireText(object, "text"));
    case Kind::key: {
      std::vector<std::string> keys = param::requireStringList(object, "keys");
      if (keys.empty()) throw protocol::InvalidRequest();
      return key(std::move(keys));
    }
    case Kind::wait:
      return wait(param::integer(object, "ms").value_or(0));
    case Kind::clickElement: {
      std::string snapshotId = requireText(object, "snapshotId");
      return clickElement(std::move(snapshotId), requireText(object, "elementId"));
    }
    case Kind::setValue: {
      std::string snapshotId = requireText(object, "snapshotId");
      std::string elementId = requireText(object, "elementId");
      return setValue(std::move(snapshotId), std::move(elementId), requireText(object, "text"));
    }
  }
  throw protocol::InvalidRequest();
}

std::vector<InputAction> InputAction::parseList(const boost::json::value& actions) {
  const boost::json::array* elements = actions.if_array();
  if (elements == nullptr) throw protocol::InvalidRequest();
  for (const boost::json::value& element : *elements) {
    if (!element.is_object()) throw protocol::InvalidRequest();
  }
  std::vector<InputAction> parsed;
  parsed.reserve(elements->size());
  for (const boost::json::value& element : *elements) {
    parsed.push_back(parse(element.get_object()));
  }
  return parsed;
}

ActionsParams ActionsParams::read(const boost::json::object& params) {
  const boost::json::value* actions = params.if_contains("actions");
  if (actions == nullptr) throw protocol::InvalidRequest();
  ActionsParams request{.actions = InputAction::parseList(*actions), .expectBundleId = {}};
  const std::optional<std::string_view> expected =
      protocol::param::string(params, "expectBundleId");
  if (expected && !expected->empty()) request.expectBundleId = std::string(*expected);
  return request;
}

}  // namespace kelvo
