#pragma once

#include <memory>

#include "platform/pasteboard.hpp"

namespace kelvo::platform {

// The X11 CLIPBOARD selection through Qt's QClipboard.
//
// X has no change count: this one counts Qt's change notifications for the CLIPBOARD selection
// (owner changes reported by XFixes, and this program's own writes), starting at 0. A change is
// seen once the main thread's event loop has delivered its notification.
//
// Construct, use and destroy on the main thread, after the QGuiApplication (or QApplication).
class QtPasteboard final : public Pasteboard {
 public:
  QtPasteboard();
  ~QtPasteboard() override;
  QtPasteboard(const QtPasteboard&) = delete;
  QtPasteboard& operator=(const QtPasteboard&) = delete;

  std::int64_t changeCount() override;
  // Called from Qt's change notification: no polling is needed.
  bool notifyChanges(std::function<void()> changed) override;
  std::optional<std::string> text() override;
  void setText(std::string_view text) override;

 private:
  struct Impl;  // keeps Qt out of this header
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::platform
