#include "app/app_delegate.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

#include <boost/asio/post.hpp>

#include "app/agent_runtime.hpp"
#include "app/agent_state.hpp"
#include "app/link_address.hpp"
#include "app/queue_coordinator.hpp"
#include "desktop/clipboard_watcher.hpp"
#include "platform/hop.hpp"
#include "recording/session_recording.hpp"

namespace kelvo {

AppDelegate::AppDelegate(Services services) : services_(std::move(services)) {}

void AppDelegate::applicationDidFinishLaunching() {
  boost::asio::post(services_.main, [this] { startAgent(); });
  // Decided now; its question is asked in a task queued after the start sequence.
  if (services_.checkLocation) services_.checkLocation();
}

void AppDelegate::startAgent() {
  if (started_) return;
  services_.clipboardWatcher.start();
  services_.state.startObserving();
  if (services_.stateRestored) services_.stateRestored();
  if (services_.watchScreens) services_.watchScreens();
  services_.queueCoordinator.start();
  services_.runtime.start();
  started_ = true;
  if (services_.startIndicator) services_.startIndicator();
  registerPauseHotKey();
  if (services_.startUpdater) services_.startUpdater();
  handlePendingLinkIfNeeded();
}

void AppDelegate::registerPauseHotKey() {
  // The checks stop on the key's own thread; the state, its hook and the report follow on the
  // main thread.
  hotKeyRegistered_ = services_.hotKey.registerKey(
      services_.state.pauseKeyHandler([&pressed = services_.pauseKeyPressed] {
        if (pressed) pressed();
      }));
}

std::optional<std::string> AppDelegate::linkToken(std::string_view url) {
  return linkTokenOf(url);
}

void AppDelegate::open(const std::vector<std::string>& urls) {
  // Each link replaces the one before, so only the last of a batch could ever be on show:
  // beginning the others would only send requests whose answers are dropped.
  const auto url = lastLinkAddress(urls);
  if (!url) return;
  auto token = linkToken(*url);
  if (started_) {
    if (services_.beginLink) services_.beginLink(*token);
  } else {
    pendingLinkToken_ = std::move(token);
  }
}

void AppDelegate::handlePendingLinkIfNeeded() {
  std::optional<std::string> token = pendingLinkToken_;
  if (!token && services_.linkPendingToken) token = services_.linkPendingToken();
  if (!token) return;
  pendingLinkToken_.reset();
  if (services_.beginLink) services_.beginLink(*token);
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
  if (quitWait_) {
    // Asked again while waiting: the wait's own answer must not come after this one.
    quitWait_->answered = true;
    quitTimer_.reset();
    return TerminateReply::now;
  }
  if (!services_.recorder.hasOpenFile()) return TerminateReply::now;
  auto wait = std::make_shared<QuitWait>();
  quitWait_ = wait;
  const auto answer = [wait, reply = services_.replyToTerminate] {
    if (std::exchange(wait->answered, true)) return;
    if (reply) reply(true);
  };
  auto& recorder = services_.recorder;
  platform::spawn(services_.main, [&recorder, wait, answer]() -> platform::Task<void> {
    co_await recorder.finishNow(true);
    wait->finished = true;
    answer();
  });
  quitTimer_ = std::make_unique<platform::Timer>(services_.monotonic, services_.main);
  quitTimer_->asyncWait(kRecordingQuitWait, [answer](boost::system::error_code ec) {
    if (!ec) answer();
  });
  return TerminateReply::later;
}

void AppDelegate::applicationWillTerminate() {
  if (services_.installUpdateOnQuit) services_.installUpdateOnQuit();
  // Both run elsewhere, neither needs the main thread; each wait has its own bound, counted from
  // now. Whichever ends by its bound is not looked at again.
  struct Signals {
    std::mutex mutex;
    std::condition_variable done;
    bool switchedOff = false;
    bool closed = false;
  };
  auto signals = std::make_shared<Signals>();
  const auto raise = [signals](bool Signals::*flag) {
    return [signals, flag] {
      std::lock_guard lock(signals->mutex);
      (*signals).*flag = true;
      signals->done.notify_all();
    };
  };
  const auto began = std::chrono::steady_clock::now();
  if (services_.closeConnection) {
    services_.closeConnection(raise(&Signals::closed));
  } else {
    raise (&Signals::closed)();
  }
  if (services_.switchOffAccessibility) {
    services_.switchOffAccessibility(raise(&Signals::switchedOff));
  } else {
    raise (&Signals::switchedOff)();
  }
  std::unique_lock lock(signals->mutex);
  signals->done.wait_until(lock, began + kConnectionCloseWait, [&] { return signals->closed; });
  signals->done.wait_until(lock, began + kTerminationWait, [&] { return signals->switchedOff; });
}

}  // namespace kelvo
