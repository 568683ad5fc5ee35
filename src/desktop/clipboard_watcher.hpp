#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.hpp"
#include "platform/executor.hpp"
#include "platform/pasteboard.hpp"

namespace kelvo {

// Remembers which application was in front when the clipboard last changed, so that reading the
// clipboard for an agent can refuse text copied in a hidden application.
//
// It compares the clipboard's change count whenever the clipboard tells of a change, or, when
// it cannot (`Pasteboard::notifyChanges`), every 0.5 s; when the count moved, it records the
// bundle identifier of the front application at that moment. The source is therefore the
// application in front when the change was seen, not the writer as such, and several changes
// between two polls count as one. Nothing copied before the watcher existed is
// attributed to any application.
//
// Used on the main thread only: construct, start, stop, read and destroy it there, and give it
// the main thread's executor. The application keeps one for the life of the process.
class ClipboardWatcher {
 public:
  // The bundle identifier of the front application; nothing when no application is in front or
  // it has none. Called on the main thread, only when the clipboard changed.
  using FrontmostBundleId = std::function<std::optional<std::string>()>;

  static constexpr platform::Duration kPollInterval = std::chrono::milliseconds(500);

  // Reads the clipboard's current change count as the starting point. `pasteboard` and `clock`
  // must outlive the watcher. Throws std::invalid_argument without a front-application provider.
  ClipboardWatcher(platform::Pasteboard& pasteboard, FrontmostBundleId frontmost,
                   platform::Clock& clock, platform::Executor main);
  ~ClipboardWatcher();
  ClipboardWatcher(const ClipboardWatcher&) = delete;
  ClipboardWatcher& operator=(const ClipboardWatcher&) = delete;

  // Starts following the clipboard's notifications, else polling every kPollInterval, replacing
  // any earlier run.
  void start();
  // Stops following or polling; start() may begin again.
  void stop();
  bool running() const { return loop_ != nullptr; }

  // The application in front when the watcher last saw the clipboard change; nothing before the
  // first change or when no application with an identifier was in front.
  const std::optional<std::string>& lastSourceBundleId() const { return lastSourceBundleId_; }

 private:
  struct Loop;

  // One comparison of the change count.
  void poll();
  static void arm(const std::shared_ptr<Loop>& loop);

  platform::Pasteboard& pasteboard_;
  FrontmostBundleId frontmost_;
  platform::Clock& clock_;
  platform::Executor main_;
  std::optional<std::string> lastSourceBundleId_;
  std::int64_t lastChangeCount_;
  std::shared_ptr<Loop> loop_;  // the running watch; none while stopped
};

}  // namespace kelvo
