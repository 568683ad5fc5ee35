#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <boost/json/object.hpp>

#include "protocol/json_coding.hpp"

// The params and result of "ui.tree".
namespace kelvo {

enum class UITreeRequestFormat { compact, json };

constexpr auto rawValues(UITreeRequestFormat) {
  return std::to_array<std::string_view>({"compact", "json"});
}

enum class UITreeScope { allWindows, frontmost, menuBar };

constexpr auto rawValues(UITreeScope) {
  return std::to_array<std::string_view>({"all_windows", "frontmost", "menu_bar"});
}

// The params of "ui.tree" as the schema gives them, read and written strictly by its field
// table: all three keys are required, and a "format" or "scope" outside its value table fails.
// The handler does not read through it: it reads UITreeParams below.
struct UITreeRequest {
  UITreeRequestFormat format{};
  bool interactiveOnly = false;
  UITreeScope scope{};

  static constexpr auto jsonFields() {
    return std::tuple{json::field("format", &UITreeRequest::format),
                      json::field("interactiveOnly", &UITreeRequest::interactiveOnly),
                      json::field("scope", &UITreeRequest::scope)};
  }
  friend bool operator==(const UITreeRequest&, const UITreeRequest&) = default;
};

// The params of "ui.tree" as the handler reads them. Differs from UITreeRequest: a key that is
// absent or of another JSON type takes its default (compact, interactive only, frontmost); a
// "scope" outside the table reads as frontmost, and a "format" other than exactly "compact" as
// json.
struct UITreeParams {
  UITreeRequestFormat format = UITreeRequestFormat::compact;
  bool interactiveOnly = true;
  UITreeScope scope = UITreeScope::frontmost;

  // Never refuses.
  static UITreeParams read(const boost::json::object& params);
  friend bool operator==(const UITreeParams&, const UITreeParams&) = default;
};

// ---- The types UITree nests

// The application a snapshot was taken of.
struct AppClass {
  std::string bundleID{};
  std::string name{};

  static constexpr auto jsonFields() {
    return std::tuple{json::field("bundleId", &AppClass::bundleID),
                      json::field("name", &AppClass::name)};
  }
  friend bool operator==(const AppClass&, const AppClass&) = default;
};

// A rectangle in global screen points, origin at the top left of the main display.
struct ElementFrame {
  double h = 0;
  double w = 0;
  double x = 0;
  double y = 0;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("h", &ElementFrame::h), json::field("w", &ElementFrame::w),
                      json::field("x", &ElementFrame::x), json::field("y", &ElementFrame::y)};
  }
  friend bool operator==(const ElementFrame&, const ElementFrame&) = default;
};

// One element of a snapshot, as the "ui.tree" answer carries it.
struct ElementElement {
  std::vector<std::string> actions{};
  std::optional<std::string> description{};
  bool enabled = true;
  bool focused = false;
  ElementFrame frame{};
  std::string id{};  // "e" followed by the element's index in its snapshot
  std::optional<std::string> identifier{};
  std::string role{};
  std::optional<std::string> subrole{};
  std::optional<std::string> title{};
  std::optional<std::string> value{};

  static constexpr auto jsonFields() {
    return std::tuple{json::field("actions", &ElementElement::actions),
                      json::field("description", &ElementElement::description),
                      json::field("enabled", &ElementElement::enabled),
                      json::field("focused", &ElementElement::focused),
                      json::field("frame", &ElementElement::frame),
                      json::field("id", &ElementElement::id),
                      json::field("identifier", &ElementElement::identifier),
                      json::field("role", &ElementElement::role),
                      json::field("subrole", &ElementElement::subrole),
                      json::field("title", &ElementElement::title),
                      json::field("value", &ElementElement::value)};
  }
  friend bool operator==(const ElementElement&, const ElementElement&) = default;
};

// The result of "ui.tree".
struct UITree {
  std::optional<AppClass> app{};
  std::optional<std::string> compact{};  // one compact line per element, joined by line feeds
  std::vector<ElementElement> elements{};
  std::string snapshotID{};
  bool truncated = false;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("app", &UITree::app), json::field("compact", &UITree::compact),
                      json::field("elements", &UITree::elements),
                      json::field("snapshotId", &UITree::snapshotID),
                      json::field("truncated", &UITree::truncated)};
  }
  friend bool operator==(const UITree&, const UITree&) = default;
};

// ---- Standalone shapes with the same key tables, separate types

struct UITreeApp {
  std::string bundleID{};
  std::string name{};

  static constexpr auto jsonFields() {
    return std::tuple{json::field("bundleId", &UITreeApp::bundleID),
                      json::field("name", &UITreeApp::name)};
  }
  friend bool operator==(const UITreeApp&, const UITreeApp&) = default;
};

struct UIElementFrame {
  double h = 0;
  double w = 0;
  double x = 0;
  double y = 0;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("h", &UIElementFrame::h), json::field("w", &UIElementFrame::w),
                      json::field("x", &UIElementFrame::x), json::field("y", &UIElementFrame::y)};
  }
  friend bool operator==(const UIElementFrame&, const UIElementFrame&) = default;
};

struct UIElement {
  std::vector<std::string> actions{};
  std::optional<std::string> description{};
  bool enabled = false;
  bool focused = false;
  UIElementFrame frame{};
  std::string id{};
  std::optional<std::string> identifier{};
  std::string role{};
  std::optional<std::string> subrole{};
  std::optional<std::string> title{};
  std::optional<std::string> value{};

  static constexpr auto jsonFields() {
    return std::tuple{json::field("actions", &UIElement::actions),
                      json::field("description", &UIElement::description),
                      json::field("enabled", &UIElement::enabled),
                      json::field("focused", &UIElement::focused),
                      json::field("frame", &UIElement::frame),
                      json::field("id", &UIElement::id),
                      json::field("identifier", &UIElement::identifier),
                      json::field("role", &UIElement::role),
                      json::field("subrole", &UIElement::subrole),
                      json::field("title", &UIElement::title),
                      json::field("value", &UIElement::value)};
  }
  friend bool operator==(const UIElement&, const UIElement&) = default;
};

}  // namespace kelvo
