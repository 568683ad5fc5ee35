#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/accessibility.hpp"
#include "platform/desktop_permissions.hpp"
#include "platform/workspace.hpp"

namespace kelvo {

// One accessibility element described for a confirmation decision. Every text is present only
// when the element reports it as non-empty text.
struct ProbedElement {
  std::string role{};  // empty when it has none
  std::optional<std::string> subrole{};
  std::optional<std::string> title{};
  std::optional<std::string> label{};  // the accessibility description
  std::optional<std::string> help{};
  std::optional<std::string> identifier{};
  std::optional<std::string> appName{};        // the owning application's name
  std::optional<std::string> windowSubrole{};  // of the nearest enclosing sheet or window
  bool isInSheet = false;
  friend bool operator==(const ProbedElement&, const ProbedElement&) = default;
};

// How the router asks about the element a press would hit.
class ElementProbing {
 public:
  struct App {
    std::string bundleId;
    std::string name;
    friend bool operator==(const App&, const App&) = default;
  };

  virtual ~ElementProbing() = default;
  // The element under a screen point (top-left origin), or its nearest button-like ancestor.
  // Only the front window at the point is searched: none when its application has no
  // accessibility tree.
  virtual std::optional<ProbedElement> elementAt(double x, double y) = 0;
  // The front application's focused window when it is a dialog.
  virtual std::optional<ProbedElement> frontmostDialog() = 0;
  virtual std::optional<App> frontmostApp() = 0;
  virtual std::optional<ProbedElement> focusedElement() = 0;
  // The element under a screen point itself, not widened to a button-like ancestor.
  virtual std::optional<ProbedElement> hitElementAt(double x, double y) { return elementAt(x, y); }
};

// Roles a press acts on like a button's: "AXButton", "AXLink", "AXMenuItem", "AXMenuButton",
// "AXCheckBox", "AXRadioButton".
bool isButtonRole(std::string_view role);

// The probe over the accessibility API. Stateless; its calls block (never the main thread).
class AXElementProbe final : public ElementProbing {
 public:
  AXElementProbe(platform::Accessibility& accessibility, platform::DesktopPermissions& permissions,
                 platform::Workspace& workspace,
                 std::optional<std::string> ownBundleId = std::string(platform::kOwnBundleId));

  std::optional<ProbedElement> elementAt(double x, double y) override;
  std::optional<ProbedElement> frontmostDialog() override;
  std::optional<App> frontmostApp() override;
  std::optional<ProbedElement> focusedElement() override;
  std::optional<ProbedElement> hitElementAt(double x, double y) override;

  // The element, or the first of its 3 nearest ancestors whose role is button-like.
  platform::AxElement nearestButton(const platform::AxElement& element);
  ProbedElement describe(const platform::AxElement& element);

 private:
  bool trusted() const;
  platform::AxElement hitAt(double x, double y);
  platform::AxElement windowElement(const platform::AxElement& application,
                                    const platform::WindowEntry& window, base::Point point);
  std::pair<std::optional<std::string>, bool> windowContext(const platform::AxElement& element);
  std::optional<std::string> text(const platform::AxElement& element, std::string_view name);

  platform::Accessibility& accessibility_;
  platform::DesktopPermissions& permissions_;
  platform::Workspace& workspace_;
  std::optional<std::string> ownBundleId_;
};

}  // namespace kelvo
