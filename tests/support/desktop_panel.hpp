#pragma once

namespace kelvo::testing {

// A desktop panel along the top of the session's screen while it lives, `height` tall: a dock
// window whose strut the window manager takes from every window's available area. None when the
// display cannot be opened.
class DesktopPanel {
 public:
  explicit DesktopPanel(int height);
  ~DesktopPanel();
  DesktopPanel(const DesktopPanel&) = delete;
  DesktopPanel& operator=(const DesktopPanel&) = delete;
  bool ok() const { return window_ != 0; }

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace kelvo::testing
