#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kelvo::testing {

// One element on the accessibility bus: the bus name of its application and its object path.
struct AccessibleElement {
  std::string bus;
  std::string path;
};

// What a screen reader found under an application.
struct AccessibilityWalk {
  std::vector<std::string> windows;  // the names of the application's children
  std::size_t elements = 0;
  std::string failure;  // the first call left unanswered (the application gone); empty if none
};

// A place on the screen, in root coordinates.
struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// A screen reader on the desktop's accessibility bus, on a connection of its own. It reads an
// application the way readers do: each element's interfaces, then all the properties of each
// interface at once (org.freedesktop.DBus.Properties.GetAll, as every reader built on
// GDBusProxy asks), then its children.
class AccessibilityReader {
 public:
  AccessibilityReader();  // connects to the bus the session's launcher gives out
  bool connected() const { return !address_.empty(); }

  // The application element of process `pid`, once it has registered with the bus's registry.
  std::optional<AccessibleElement> application(pid_t pid) const;
  // Reads every element under `application`, stopping at the first call that gets no answer.
  AccessibilityWalk walk(const AccessibleElement& application) const;
  // Where the screen shows the first element named `name` inside the application's window named
  // `window` (Component.GetExtents in screen coordinates); none while there is no such element.
  std::optional<ScreenRect> extents(const AccessibleElement& application, const std::string& window,
                                    const std::string& name) const;

 private:
  std::string address_;
};

}  // namespace kelvo::testing
