#pragma once

namespace kelvo::testing {

// While it lives, the session's screen is `width` x `height` (RandR: a mode of that size on the
// one output, and the root of that size), as on a smaller monitor; its own size comes back after.
// Nothing changes when the screen already has that size. Start programs after making it, so they
// take the size as they start.
class ScreenOfSize {
 public:
  ScreenOfSize(int width, int height);
  ~ScreenOfSize();
  ScreenOfSize(const ScreenOfSize&) = delete;
  ScreenOfSize& operator=(const ScreenOfSize&) = delete;
  // True when the screen has the size asked for.
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  unsigned long output_ = 0, crtc_ = 0, mode_ = 0, previousMode_ = 0;
  int previousWidth_ = 0, previousHeight_ = 0, previousMmWidth_ = 0, previousMmHeight_ = 0;
};

}  // namespace kelvo::testing
