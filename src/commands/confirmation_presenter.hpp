#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "commands/confirming.hpp"
#include "platform/clock.hpp"
#include "platform/executor.hpp"
#include "platform/question_panel.hpp"
#include "platform/workspace.hpp"

namespace kelvo {

// The controller of one question panel: it turns what the owner does into exactly one
// ConfirmationDecision, and answers timedOut when nobody decides in time. Main thread only.
class ConfirmationWindow : public std::enable_shared_from_this<ConfirmationWindow> {
 public:
  using OnDecision = std::function<void(ConfirmationDecision)>;

  // Builds the panel (not shown). `closeMeans`: what the panel's close button answers.
  ConfirmationWindow(platform::QuestionPanels& panels, platform::QuestionPanels::Texts texts,
                     ConfirmationDecision closeMeans);
  // A confirmation of `subject`: its title; the platform name, an empty line and the subject's
  // detail; "confirm.allow" and "confirm.deny"; the remember box; closing denies.
  static std::shared_ptr<ConfirmationWindow> forSubject(platform::QuestionPanels& panels,
                                                        const ConfirmationSubject& subject,
                                                        const std::string& platformName);

  // Shows the panel and starts the time-out on `clock` (a negative time-out counts as zero).
  // `onDecision` is called once, with the first decision; later answers are ignored.
  void show(platform::Clock& clock, const platform::Executor& main, std::int64_t timeoutMs,
            OnDecision onDecision);
  // Delivers `decision` unless one was delivered already: stops the time-out, hides the panel,
  // then calls the callback.
  void complete(ConfirmationDecision decision);

  bool waiting() const { return static_cast<bool>(decide_); }
  // The panel's frame in top-left screen coordinates; none while it is not on screen.
  std::optional<base::Rect> agentFrame() const { return panel_->frame(); }
  const platform::QuestionPanels::Texts& texts() const { return texts_; }

 private:
  platform::QuestionPanels::Texts texts_;
  std::unique_ptr<platform::QuestionPanel> panel_;
  OnDecision decide_;
  std::shared_ptr<platform::TimerImpl> timeout_;
  ConfirmationDecision closeMeans_;
};

// The one presenter of confirmation panels and two-button questions. It remembers, until the
// program ends, the kinds of subject the owner allowed with "remember"; it keeps the panels that
// wait for an answer. Once the last of them is answered with the keyboard focus on this program
// (the owner put it on a panel) or on no window, it gives the focus back to the window that had
// it before the first panel, and an allowance reaches its caller once the window has it again
// (or after two seconds; a denial at once); focus the owner took elsewhere stays there. Main thread
// only, except confirm(), which any executor may await.
class ConfirmationPresenter final : public Confirming {
 public:
  struct Services {
    platform::QuestionPanels& panels;
    platform::Clock& monotonic;  // time-outs
    platform::Executor main;
    // Where the focus is and how to give it back; none: the focus is left where the panel
    // leaves it.
    platform::Workspace* workspace = nullptr;
  };

  explicit ConfirmationPresenter(Services services);
  ~ConfirmationPresenter() override;
  ConfirmationPresenter(const ConfirmationPresenter&) = delete;
  ConfirmationPresenter& operator=(const ConfirmationPresenter&) = delete;

  platform::Task<void> confirm(ConfirmationSubject subject, std::string platformName,
                               std::int64_t timeoutMs) override;

  // The owner's answer about `subject`: at once allowed(remember: true) when its kind was
  // remembered, else through a panel. An answer with the box ticked remembers the kind.
  platform::Task<ConfirmationDecision> ask(ConfirmationSubject subject, std::string platformName,
                                           std::int64_t timeoutMs);
  // A question with the caller's texts and no remember box; closing it answers timedOut.
  // Never allowed(remember: true); remembers nothing and leaves lastPanelFrame() alone.
  // `shown`, when set, gets the panel's controller as it is shown, so an answer given elsewhere
  // (a notification's action) can complete it.
  platform::Task<ConfirmationDecision> askChoice(
      std::string title, std::string detail, std::string allowTitle, std::string denyTitle,
      std::int64_t timeoutMs, std::function<void(std::weak_ptr<ConfirmationWindow>)> shown = {});

  // True while any panel waits for an answer.
  bool hasOpenQuestion() const { return !openWindows_.empty(); }
  // Fires when hasOpenQuestion() changes: as the first panel is about to show, and once the last
  // one is answered.
  boost::signals2::signal<void()>& openQuestionChanged() { return openQuestionChanged_; }
  // The frame of the confirmation panel shown last, while it waits.
  std::optional<base::Rect> lastPanelFrame() const { return lastPanelFrame_; }
  // Fires when lastPanelFrame() changes.
  boost::signals2::signal<void()>& lastPanelFrameChanged() { return lastPanelFrameChanged_; }
  // Fires on the main thread with the texts of a panel and what became of it, once per panel
  // (a kind allowed earlier with "remember" shows none and so fires nothing).
  using Answered = boost::signals2::signal<void(const platform::QuestionPanels::Texts& question,
                                                ConfirmationDecision decision)>;
  Answered& answered() { return answered_; }

  const std::set<std::string, std::less<>>& sessionAllowances() const { return sessionAllowances_; }
  // Forgets every remembered kind.
  void reset() { sessionAllowances_.clear(); }

 private:
  platform::Task<ConfirmationDecision> present(std::shared_ptr<ConfirmationWindow> window,
                                               std::int64_t timeoutMs, bool publishFrame);
  void opened(const std::shared_ptr<ConfirmationWindow>& window);
  void closed(const ConfirmationWindow* window, bool publishFrame);
  void setLastPanelFrame(std::optional<base::Rect> frame);
  // Returns once the window manager has given the focus back as closed() asked (bounded), so
  // keys pressed next reach the window that had them before the panel.
  platform::Task<void> focusGivenBack();

  Services services_;
  std::set<std::string, std::less<>> sessionAllowances_;
  std::vector<std::shared_ptr<ConfirmationWindow>> openWindows_;
  std::optional<base::Rect> lastPanelFrame_;
  boost::signals2::signal<void()> lastPanelFrameChanged_;
  boost::signals2::signal<void()> openQuestionChanged_;
  Answered answered_;
  // The window that had the focus before the first of the open panels.
  std::optional<std::uint64_t> returnFocusTo_;
  // The window the focus was given back to, until it has it.
  std::optional<std::uint64_t> focusGoingTo_;
  // Expires with the presenter; answers that arrive later only resume their caller.
  std::shared_ptr<ConfirmationPresenter*> self_;
};

}  // namespace kelvo
