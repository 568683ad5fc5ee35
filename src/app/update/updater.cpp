#include "app/update/updater.hpp"

#include <utility>

#include <boost/asio/post.hpp>

#include "app/agent_state.hpp"
#include "platform/localization.hpp"

namespace kelvo {

Updater::Updater(bool isConfigured, BackendFactory makeBackend, AgentState& state,
                 platform::Executor main, platform::Clock& clock, ShowCheckFailed showCheckFailed)
    : isConfigured_(isConfigured),
      makeBackend_(std::move(makeBackend)),
      state_(state),
      main_(main),
      showCheckFailed_(std::move(showCheckFailed)),
      schedule_(clock, std::move(main)),
      alive_(std::make_shared<Updater*>(this)) {}

Updater::~Updater() {
  schedule_.cancel();
  controller_.reset();
  alive_.reset();
}

void Updater::start() {
  if (controller_ || !isConfigured_) return;
  controller_ = makeBackend_();
  if (!controller_) return;
  std::weak_ptr<Updater*> weak = alive_;
  // Posted even from the main thread, so the backend never re-enters us.
  controller_->onInstallFailed([weak, main = main_](std::string displayVersion, std::string reason,
                                                    bool setAside) {
    boost::asio::post(
        main, [weak, version = std::move(displayVersion), reason = std::move(reason), setAside] {
          if (auto self = weak.lock()) (*self)->installFailed(version, reason, setAside);
        });
  });
  controller_->start(
      [weak, main = main_](std::string displayVersion) {
        boost::asio::post(main, [weak, version = std::move(displayVersion)] {
          if (auto self = weak.lock()) (*self)->willInstallOnQuit(version);
        });
      },
      [weak, main = main_](std::optional<std::string> problem) {
        boost::asio::post(main, [weak, problem = std::move(problem)] {
          if (auto self = weak.lock()) (*self)->checkEnded(problem);
        });
      });
  canCheck_ = true;
  canCheckChanged(true);
  scheduleCheck();
}

void Updater::checkNow() {
  if (!controller_) return;
  ownerAsked_ = true;
  controller_->checkNow();
}

void Updater::scheduleCheck() {
  std::weak_ptr<Updater*> weak = alive_;
  schedule_.asyncWait(kCheckInterval, [weak](boost::system::error_code ec) {
    auto self = weak.lock();
    if (ec || !self || !(*self)->controller_) return;
    (*self)->controller_->checkNow();
    (*self)->scheduleCheck();
  });
}

void Updater::checkEnded(const std::optional<std::string>& problem) {
  const bool shown = std::exchange(ownerAsked_, false);
  if (!problem) return;
  lastCheckFailed_ = problem;
  if (shown && showCheckFailed_) showCheckFailed_(*problem);
}

void Updater::willQuit() {
  if (controller_) controller_->willQuit();
}

void Updater::installFailed(const std::string& displayVersion, const std::string& reason,
                            bool setAside) {
  state_.log(
      L("activity.app"),
      L(setAside ? "activity.updateSetAside" : "activity.updateFailed", displayVersion, reason),
      {.kind = ActivityKind::update});
}

void Updater::willInstallOnQuit(const std::string& displayVersion) {
  state_.pauseForUpdate();
  state_.log(L("activity.app"), L("activity.updating", displayVersion),
             {.kind = ActivityKind::update});
}

}  // namespace kelvo
