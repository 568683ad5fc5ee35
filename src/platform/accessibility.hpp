#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "base/geometry.hpp"

namespace kelvo::platform {

// Attribute names, as the rest of the program names them. Each backend maps them onto its own
// accessibility API (docs/accessibility-roles.md lists the linux mapping).
namespace ax {
inline constexpr std::string_view kRole = "AXRole";
inline constexpr std::string_view kSubrole = "AXSubrole";
inline constexpr std::string_view kTitle = "AXTitle";
inline constexpr std::string_view kDescription = "AXDescription";
inline constexpr std::string_view kHelp = "AXHelp";
inline constexpr std::string_view kIdentifier = "AXIdentifier";
inline constexpr std::string_view kValue = "AXValue";
inline constexpr std::string_view kPosition = "AXPosition";
inline constexpr std::string_view kSize = "AXSize";
inline constexpr std::string_view kEnabled = "AXEnabled";
inline constexpr std::string_view kFocused = "AXFocused";
inline constexpr std::string_view kChildren = "AXChildren";
inline constexpr std::string_view kParent = "AXParent";
inline constexpr std::string_view kWindows = "AXWindows";
inline constexpr std::string_view kFocusedWindow = "AXFocusedWindow";
inline constexpr std::string_view kMenuBar = "AXMenuBar";
inline constexpr std::string_view kFocusedUIElement = "AXFocusedUIElement";
inline constexpr std::string_view kManualAccessibility = "AXManualAccessibility";
inline constexpr std::string_view kEnhancedUserInterface = "AXEnhancedUserInterface";
inline constexpr std::string_view kPress = "AXPress";
}  // namespace ax

// What a backend keeps behind an element handle.
class AccessibleNode {
 public:
  virtual ~AccessibleNode() = default;
};

// One accessibility element: a cheap, copyable handle. An empty handle names nothing.
class AxElement {
 public:
  AxElement() = default;
  explicit AxElement(std::shared_ptr<const AccessibleNode> node) : node_(std::move(node)) {}

  explicit operator bool() const { return node_ != nullptr; }
  const AccessibleNode* node() const { return node_.get(); }
  // Same handle; backends may also answer "same element" for distinct handles through
  // Accessibility::sameElement.
  friend bool operator==(const AxElement&, const AxElement&) = default;

 private:
  std::shared_ptr<const AccessibleNode> node_;
};

// A value of a kind none of the others describe (an application may answer anything).
struct AxOpaque {
  friend bool operator==(const AxOpaque&, const AxOpaque&) = default;
};

// An attribute's value as the application reported it. Readers check the kind they expect:
// a text attribute that comes back as a number counts as absent, never as its digits.
using AxValue = std::variant<std::string, bool, double, base::Point, base::Size, AxElement,
                             std::vector<AxElement>, AxOpaque>;

struct AxFrame {
  base::Point origin;
  base::Size size;
  friend bool operator==(const AxFrame&, const AxFrame&) = default;
};

// What a tree walk reads of every element, from one call. A field is empty when the element
// does not have it or its read failed; texts of another kind count as absent, as with the typed
// reads below.
struct AxElementInfo {
  std::optional<std::string> role;
  std::optional<std::string> subrole;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> identifier;
  std::optional<AxValue> value;  // as "AXValue" reads it
  // Both position and size answered; a part of another kind reads as zeros.
  std::optional<AxFrame> frame;
  std::optional<bool> enabled;
  std::optional<bool> focused;
  std::optional<std::size_t> childCount;
  friend bool operator==(const AxElementInfo&, const AxElementInfo&) = default;
};

enum class AxError {
  noValue,         // the attribute exists but holds nothing
  unsupported,     // the element does not have the attribute or action
  invalidElement,  // the element is gone
  timedOut,        // the application did not answer within the messaging time-out
  failure,         // any other failure
};

// The desktop's accessibility API (the accessibility bus on linux).
//
// Every call blocks until the application answers or the element's messaging time-out passes,
// so none may be made on the main thread. Calls may come from any other thread; a backend that
// needs one thread of its own moves each call there. A caller with many calls to make (a tree
// walk) runs them inside runExclusive(), where they are made directly on that thread.
class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // The element of the running application with this process id; an empty handle when the
  // process has no accessible application.
  virtual AxElement applicationElement(std::int32_t pid) = 0;
  // The element's role, subrole, title, description, identifier, value, frame, enabled and
  // focused states and child count, in as few round trips as the backend can make. Fails with
  // timedOut when any of its reads did, and invalidElement for an element that is gone.
  virtual Expected<AxElementInfo, AxError> describe(const AxElement& element) = 0;
  // As "AXChildren" reads them.
  virtual Expected<std::vector<AxElement>, AxError> children(const AxElement& element) = 0;
  // Any one attribute, for the reads and writes beyond a walk's.
  virtual Expected<AxValue, AxError> attribute(const AxElement& element, std::string_view name) = 0;
  virtual Expected<void, AxError> setAttribute(const AxElement& element, std::string_view name,
                                               const AxValue& value) = 0;
  // The names of the actions the element supports, in the application's order.
  virtual Expected<std::vector<std::string>, AxError> actionNames(const AxElement& element) = 0;
  virtual Expected<void, AxError> performAction(const AxElement& element,
                                                std::string_view action) = 0;
  // The front-most element under a screen point (top-left origin), as deep as the application
  // exposes it.
  virtual Expected<AxElement, AxError> elementAtPoint(double x, double y) = 0;
  // The front-most element under a screen point inside `root` (one window of an application),
  // as deep as the application exposes it; `root` itself when none of its descendants lies
  // under the point. Other windows, whatever covers them, are never searched.
  virtual Expected<AxElement, AxError> elementAtPointIn(const AxElement& root, double x,
                                                        double y) = 0;
  // The process owning the element.
  virtual std::optional<std::int32_t> processId(const AxElement& element) = 0;
  // How long calls on the elements of this application wait for an answer; 0 restores the
  // backend's default. Set on the application element; applies to all its elements.
  virtual void setMessagingTimeout(const AxElement& application, float seconds) = 0;
  // Runs `work` where the backend makes its calls, waiting for it; calls made inside go
  // straight to the API. Exceptions from `work` reach the caller.
  virtual void runExclusive(const std::function<void()>& work) = 0;
};

// Typed reads: the value when it is of the expected kind, nothing otherwise (failed reads
// included).
std::optional<std::string> readText(Accessibility& api, const AxElement& element,
                                    std::string_view name);
std::optional<bool> readBool(Accessibility& api, const AxElement& element, std::string_view name);
AxElement readElement(Accessibility& api, const AxElement& element, std::string_view name);
std::optional<std::vector<AxElement>> readElements(Accessibility& api, const AxElement& element,
                                                   std::string_view name);

}  // namespace kelvo::platform
