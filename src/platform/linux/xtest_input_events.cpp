#include "platform/linux/xtest_input_events.hpp"

namespace kelvo::platform {

XTestInputEvents::XTestInputEvents() = default;
XTestInputEvents::~XTestInputEvents() = default;

bool XTestInputEvents::movePointer(Point) {
  return false;
}
bool XTestInputEvents::dragPointer(Point, Button) {
  return false;
}
bool XTestInputEvents::pressButton(Point, Button, std::int64_t, Modifiers) {
  return false;
}
bool XTestInputEvents::releaseButton(Point, Button, std::int64_t, Modifiers) {
  return false;
}
bool XTestInputEvents::scrollWheel(std::int32_t, std::int32_t) {
  return false;
}
bool XTestInputEvents::pressKey(std::uint32_t, Modifiers) {
  return false;
}
bool XTestInputEvents::releaseKey(std::uint32_t, Modifiers) {
  return false;
}
bool XTestInputEvents::typeText(std::string_view) {
  return false;
}

}  // namespace kelvo::platform
