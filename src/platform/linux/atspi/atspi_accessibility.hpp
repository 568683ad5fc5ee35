#pragma once

#include <memory>

#include "platform/accessibility.hpp"

namespace kelvo::platform {

// The accessibility bus (AT-SPI2) through libatspi, with its cache on.
//
// libatspi is not thread-safe, so every call runs on one thread of this object's own
// (atspi::Worker), which also dispatches the bus's events between calls (they keep the cache
// current). Calls from other threads wait for their turn there; runExclusive() runs a whole walk
// there in one turn. Roles and attributes are mapped onto the names the program uses
// (docs/accessibility-roles.md). describe() sends its requests together where the application
// answers them (atspi_calls.hpp), never asks a Qt application for all properties at once, which
// crashes some (atspi_toolkits.hpp), and never reads a password field's text.
//
// A call whose answer takes longer than the application's messaging time-out (800 ms unless set)
// fails with AxError::timedOut.
class AtspiAccessibility final : public Accessibility {
 public:
  AtspiAccessibility();
  ~AtspiAccessibility() override;
  AtspiAccessibility(const AtspiAccessibility&) = delete;
  AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

  // Whether libatspi reached the accessibility bus.
  bool connected() const;

  AxElement applicationElement(std::int32_t pid) override;
  Expected<AxElementInfo, AxError> describe(const AxElement& element) override;
  Expected<std::vector<AxElement>, AxError> children(const AxElement& element) override;
  Expected<AxValue, AxError> attribute(const AxElement& element, std::string_view name) override;
  Expected<void, AxError> setAttribute(const AxElement& element, std::string_view name,
                                       const AxValue& value) override;
  Expected<std::vector<std::string>, AxError> actionNames(const AxElement& element) override;
  Expected<void, AxError> performAction(const AxElement& element, std::string_view action) override;
  Expected<AxElement, AxError> elementAtPoint(double x, double y) override;
  Expected<AxElement, AxError> elementAtPointIn(const AxElement& root, double x, double y) override;
  std::optional<std::int32_t> processId(const AxElement& element) override;
  void setMessagingTimeout(const AxElement& application, float seconds) override;
  void runExclusive(const std::function<void()>& work) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace kelvo::platform
