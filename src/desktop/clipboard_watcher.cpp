#include "desktop/clipboard_watcher.hpp"

#include <stdexcept>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/system/error_code.hpp>

namespace kelvo {

// One run of the watcher: its poll timer, or the clipboard's notifications. Both hold it weakly:
// once stop(), a new start() or the watcher's end has dropped it, a tick already on its way finds
// it gone and does nothing.
struct ClipboardWatcher::Loop {
  Loop(ClipboardWatcher& owner, platform::Clock& clock, const platform::Executor& main)
      : watcher(owner), timer(clock, main) {}
  ClipboardWatcher& watcher;
  platform::Timer timer;
};

ClipboardWatcher::ClipboardWatcher(platform::Pasteboard& pasteboard, FrontmostBundleId frontmost,
                                   platform::Clock& clock, platform::Executor main)
    : pasteboard_(pasteboard),
      frontmost_(std::move(frontmost)),
      clock_(clock),
      main_(std::move(main)),
      lastChangeCount_(pasteboard.changeCount()) {
  if (!frontmost_) throw std::invalid_argument("ClipboardWatcher needs a front-application source");
}

ClipboardWatcher::~ClipboardWatcher() {
  stop();
}

void ClipboardWatcher::start() {
  stop();
  loop_ = std::make_shared<Loop>(*this, clock_, main_);
  std::weak_ptr<Loop> weak = loop_;
  // A clipboard that tells of its changes needs no timer: nothing runs while nothing changes.
  // The look-up runs after the notification, not inside the clipboard's own call.
  const bool told = pasteboard_.notifyChanges([weak, main = main_] {
    boost::asio::post(main, [weak] {
      const std::shared_ptr<Loop> current = weak.lock();
      if (current && current == current->watcher.loop_) current->watcher.poll();
    });
  });
  if (!told) arm(loop_);
}

void ClipboardWatcher::stop() {
  if (loop_) pasteboard_.notifyChanges({});
  // Destroying the timer cancels its pending wait.
  loop_.reset();
}

void ClipboardWatcher::arm(const std::shared_ptr<Loop>& loop) {
  std::weak_ptr<Loop> weak = loop;
  loop->timer.asyncWait(kPollInterval, [weak](boost::system::error_code ec) {
    if (ec) return;
    const std::shared_ptr<Loop> current = weak.lock();
    if (!current || current != current->watcher.loop_) return;
    current->watcher.poll();
    // poll() does not stop the watcher, so this run is still the current one.
    arm(current);
  });
}

void ClipboardWatcher::poll() {
  const std::int64_t count = pasteboard_.changeCount();
  if (count == lastChangeCount_) return;
  lastChangeCount_ = count;
  try {
    lastSourceBundleId_ = frontmost_();
  } catch (...) {
    // A failed look-up counts as no application in front; polling goes on.
    lastSourceBundleId_.reset();
  }
}

}  // namespace kelvo
