#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/accessibility.hpp"
#include "platform/clock.hpp"

namespace kelvo::platform {

// One scripted accessibility element. Attribute values are kept exactly as given, so a test can
// hand the reader a title that is a number or a frame that is text.
struct SimAxElement {
  std::map<std::string, AxValue, std::less<>> attributes;
  std::vector<std::string> actions;
  std::vector<SimAxElement> children;
  std::string label;                              // names the element in recorded effects
  Duration readDelay{0};                          // what every read of this element costs
  std::set<std::string, std::less<>> failing;     // attributes whose reads fail
  std::set<std::string, std::less<>> unwritable;  // attributes whose writes fail

  // An element with a role, an optional title and a frame.
  static SimAxElement make(std::string role, std::optional<std::string> title = std::nullopt,
                           base::Point position = {0, 0}, base::Size size = {100, 20});
  SimAxElement& with(std::string name, AxValue value);
  SimAxElement& add(SimAxElement child);
};

// An application's element. Its computed attributes come from its children: "AXWindows" lists
// `windows` (by default the children whose role is "AXWindow"), "AXFocusedWindow" and
// "AXMenuBar" name a child by index, "AXFocusedUIElement" is the first element met depth first
// whose "AXFocused" is true. An attribute given explicitly always wins over a computed one.
struct SimAxApplication {
  std::int32_t pid = 0;
  SimAxElement element;
  std::optional<std::size_t> focusedWindow;
  std::optional<std::size_t> menuBar;
  std::optional<std::vector<std::size_t>> windows;
};

// A write or an action the program made.
struct SimAxEffect {
  std::string label;             // of the element
  std::string name;              // attribute or action
  std::optional<AxValue> value;  // for writes
  friend bool operator==(const SimAxEffect&, const SimAxEffect&) = default;
};

// Scripted accessibility trees. Every call is thread-safe. A read costs the element's
// `readDelay`, handed to the time sink; a read that would take longer than the application's
// messaging time-out (6 s unless set) costs that time-out and fails as timed out.
class SimAccessibility final : public Accessibility {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{6000};

  explicit SimAccessibility(std::vector<SimAxApplication> applications = {});
  ~SimAccessibility() override;

  // Replaces (or adds) the application with this pid; handles to its old elements go stale.
  void setApplication(SimAxApplication application);
  void removeApplication(std::int32_t pid);
  // Where read costs go; by default the calling thread sleeps for them.
  void setTimeSink(std::function<void(Duration)> sink);

  std::vector<SimAxEffect> effects() const;
  std::size_t readCount() const;                                  // attribute reads so far
  std::optional<float> messagingTimeout(std::int32_t pid) const;  // as last set

  AxElement applicationElement(std::int32_t pid) override;
  // One read (one charge) from the attribute map, as the typed reads would answer each field;
  // the child count is that of "AXChildren".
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
  void runExclusive(const std::function<void()>& work) override { work(); }

  struct Node;
  struct App;

 private:
  // The read cost of `node`, or a time-out; charges the sink.
  Expected<void, AxError> charge(const Node& node);
  // One attribute of a live node, without charging; mutex_ held.
  Expected<AxValue, AxError> read(const std::shared_ptr<Node>& node, std::string_view name);
  AxElement handle(const std::shared_ptr<Node>& node) const;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<App>> apps_;
  std::function<void(Duration)> sink_;
  std::vector<SimAxEffect> effects_;
  std::size_t reads_ = 0;
};

}  // namespace kelvo::platform
