#include "commands/confirmation_presenter.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

#include "platform/localization.hpp"
#include "protocol/agent_error.hpp"

namespace kelvo {

using platform::QuestionPanel;
using platform::QuestionPanels;
using platform::Task;

namespace {

// How long a decision waits for the window manager to give the focus back, and how often it
// looks. A window that never takes it (closed meanwhile) costs this much once.
constexpr auto kFocusBackBound = std::chrono::seconds(2);
constexpr auto kFocusBackPoll = std::chrono::milliseconds(20);

}  // namespace

ConfirmationWindow::ConfirmationWindow(QuestionPanels& panels, QuestionPanels::Texts texts,
                                       ConfirmationDecision closeMeans)
    : texts_(std::move(texts)), panel_(panels.make(texts_)), closeMeans_(closeMeans) {}

std::shared_ptr<ConfirmationWindow> ConfirmationWindow::forSubject(
    QuestionPanels& panels, const ConfirmationSubject& subject, const std::string& platformName) {
  QuestionPanels::Texts texts{
      .title = subject.title(),
      .detail = platformName + "\n\n" + subject.detail(),
      .allowTitle = L("confirm.allow"),
      .denyTitle = L("confirm.deny"),
      .showsRemember = true,
      .asker = platformName,
      .asksAboutCommand = std::holds_alternative<ConfirmationSubject::ShellCommand>(subject.value),
  };
  return std::make_shared<ConfirmationWindow>(panels, std::move(texts),
                                              ConfirmationDecision::denied());
}

void ConfirmationWindow::show(platform::Clock& clock, const platform::Executor& main,
                              std::int64_t timeoutMs, OnDecision onDecision) {
  decide_ = std::move(onDecision);
  const bool showsRemember = texts_.showsRemember;
  std::weak_ptr<ConfirmationWindow> weak = weak_from_this();
  panel_->show([weak, showsRemember](QuestionPanel::Answer answer, bool remember) {
    auto window = weak.lock();
    if (!window) return;
    switch (answer) {
      case QuestionPanel::Answer::allow:
        window->complete(ConfirmationDecision::allowed(showsRemember && remember));
        return;
      case QuestionPanel::Answer::deny:
        window->complete(ConfirmationDecision::denied());
        return;
      case QuestionPanel::Answer::close:
        window->complete(window->closeMeans_);
        return;
    }
  });
  timeout_ = clock.makeTimer(main);
  timeout_->wait(platform::milliseconds(std::max<std::int64_t>(timeoutMs, 0)),
                 [weak](bool cancelled) {
                   if (cancelled) return;
                   if (auto window = weak.lock())
                     window->complete(ConfirmationDecision::timedOut());
                 });
}

void ConfirmationWindow::complete(ConfirmationDecision decision) {
  if (!decide_) return;
  OnDecision decide = std::exchange(decide_, nullptr);
  if (timeout_) timeout_->cancel();
  panel_->hide();
  decide(decision);
}

ConfirmationPresenter::ConfirmationPresenter(Services services)
    : services_(std::move(services)), self_(std::make_shared<ConfirmationPresenter*>(this)) {}

ConfirmationPresenter::~ConfirmationPresenter() {
  self_.reset();
}

Task<void> ConfirmationPresenter::confirm(ConfirmationSubject subject, std::string platformName,
                                          std::int64_t timeoutMs) {
  const ConfirmationDecision decision =
      co_await platform::runOn(services_.main, [&]() -> Task<ConfirmationDecision> {
        co_return co_await ask(std::move(subject), std::move(platformName), timeoutMs);
      });
  switch (decision.kind) {
    case ConfirmationDecision::Kind::allowed:
      co_return;
    case ConfirmationDecision::Kind::denied:
      refuse(AgentError::deniedByUser);
    case ConfirmationDecision::Kind::timedOut:
      refuse(AgentError::confirmationTimeout);
  }
}

Task<ConfirmationDecision> ConfirmationPresenter::ask(ConfirmationSubject subject,
                                                      std::string platformName,
                                                      std::int64_t timeoutMs) {
  const std::string kind(subject.kind());
  if (sessionAllowances_.contains(kind)) co_return ConfirmationDecision::allowed(true);
  auto window = ConfirmationWindow::forSubject(services_.panels, subject, platformName);
  const ConfirmationDecision decision = co_await present(std::move(window), timeoutMs, true);
  if (decision == ConfirmationDecision::allowed(true)) sessionAllowances_.insert(kind);
  co_return decision;
}

Task<ConfirmationDecision> ConfirmationPresenter::askChoice(
    std::string title, std::string detail, std::string allowTitle, std::string denyTitle,
    std::int64_t timeoutMs, std::function<void(std::weak_ptr<ConfirmationWindow>)> shown) {
  QuestionPanels::Texts texts{.title = std::move(title),
                              .detail = std::move(detail),
                              .allowTitle = std::move(allowTitle),
                              .denyTitle = std::move(denyTitle),
                              .showsRemember = false};
  auto window = std::make_shared<ConfirmationWindow>(services_.panels, std::move(texts),
                                                     ConfirmationDecision::timedOut());
  if (shown) shown(window);
  co_return co_await present(std::move(window), timeoutMs, false);
}

Task<ConfirmationDecision> ConfirmationPresenter::present(
    std::shared_ptr<ConfirmationWindow> window, std::int64_t timeoutMs, bool publishFrame) {
  auto initiate = [&](auto handler) {
    using Handler = decltype(handler);
    auto waiting = std::make_shared<Handler>(std::move(handler));
    opened(window);
    std::weak_ptr<ConfirmationPresenter*> presenter = self_;
    const ConfirmationWindow* raw = window.get();
    window->show(services_.monotonic, services_.main, timeoutMs,
                 [presenter, raw, publishFrame, waiting](ConfirmationDecision decision) {
                   if (auto alive = presenter.lock()) {
                     (*alive)->closed(raw, publishFrame);
                     (*alive)->answered_(raw->texts(), decision);
                   }
                   // Resumed later, never inside the panel's own event handler.
                   auto target = boost::asio::get_associated_executor(*waiting);
                   boost::asio::post(
                       target, [waiting, decision]() mutable { std::move (*waiting)(decision); });
                 });
    if (publishFrame) setLastPanelFrame(window->agentFrame());
  };
  auto token = boost::asio::use_awaitable_t<platform::Executor>{};
  const ConfirmationDecision decision =
      co_await boost::asio::async_initiate<decltype(token), void(ConfirmationDecision)>(initiate,
                                                                                        token);
  // What an allowance lets run next (keys, say) must reach the owner's window, not the panel's
  // leftovers; a denial lets nothing run, and is answered at once.
  if (decision.kind == ConfirmationDecision::Kind::allowed) {
    co_await focusGivenBack();
  } else {
    focusGoingTo_.reset();
  }
  co_return decision;
}

Task<void> ConfirmationPresenter::focusGivenBack() {
  if (!focusGoingTo_ || services_.workspace == nullptr) co_return;
  platform::Clock& clock = services_.monotonic;
  platform::Timer timer(clock, services_.main);
  const platform::Duration deadline = clock.now() + kFocusBackBound;
  // A panel opened meanwhile clears focusGoingTo_: the focus stays with it.
  while (focusGoingTo_ && services_.workspace->activeWindowId() != focusGoingTo_ &&
         clock.now() < deadline) {
    co_await platform::sleepFor(timer, kFocusBackPoll);
  }
  focusGoingTo_.reset();
}

void ConfirmationPresenter::opened(const std::shared_ptr<ConfirmationWindow>& window) {
  if (openWindows_.empty() && services_.workspace != nullptr) {
    returnFocusTo_ = services_.workspace->activeWindowId();
    focusGoingTo_.reset();
  }
  openWindows_.push_back(window);
  if (openWindows_.size() == 1) openQuestionChanged_();
}

void ConfirmationPresenter::closed(const ConfirmationWindow* window, bool publishFrame) {
  const auto found = std::find_if(openWindows_.begin(), openWindows_.end(),
                                  [&](const auto& open) { return open.get() == window; });
  if (found == openWindows_.end()) return;
  // Released on a later turn: the answer may come from inside the panel's own event handler.
  boost::asio::post(services_.main, [done = std::move(*found)] {});
  openWindows_.erase(found);
  if (publishFrame) setLastPanelFrame(std::nullopt);
  if (openWindows_.empty()) openQuestionChanged_();
  if (openWindows_.empty() && returnFocusTo_ && services_.workspace != nullptr) {
    const std::uint64_t target = *std::exchange(returnFocusTo_, std::nullopt);
    // The panels do not take the focus: it comes back from a panel the owner put it on (or from
    // nowhere, once that panel is gone), never from another application the owner went to.
    const auto front = services_.workspace->frontmostApplication();
    if ((!front || front->pid == services_.workspace->ownPid()) &&
        services_.workspace->activateWindow(target)) {
      focusGoingTo_ = target;
    }
  }
}

void ConfirmationPresenter::setLastPanelFrame(std::optional<base::Rect> frame) {
  if (lastPanelFrame_ == frame) return;
  lastPanelFrame_ = frame;
  lastPanelFrameChanged_();
}

}  // namespace kelvo
