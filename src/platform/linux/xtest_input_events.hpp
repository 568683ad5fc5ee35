#pragma once

#include <mutex>

#include "platform/input_events.hpp"

namespace kelvo::platform {

// Events posted through the XTest extension over a display connection of its own.
class XTestInputEvents final : public InputEvents {
 public:
  XTestInputEvents();
  ~XTestInputEvents() override;
  XTestInputEvents(const XTestInputEvents&) = delete;
  XTestInputEvents& operator=(const XTestInputEvents&) = delete;

  bool movePointer(Point to) override;
  bool dragPointer(Point to, Button button) override;
  bool pressButton(Point at, Button button, std::int64_t clickState, Modifiers modifiers) override;
  bool releaseButton(Point at, Button button, std::int64_t clickState,
                     Modifiers modifiers) override;
  bool scrollWheel(std::int32_t dy, std::int32_t dx) override;
  bool pressKey(std::uint32_t keysym, Modifiers modifiers) override;
  bool releaseKey(std::uint32_t keysym, Modifiers modifiers) override;
  bool typeText(std::string_view text) override;

 private:
  std::mutex mutex_;
  void* display_ = nullptr;  // Display*, kept out of this header
};

}  // namespace kelvo::platform
