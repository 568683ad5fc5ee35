#include "app/updater.hpp"

#include <boost/asio/post.hpp>

#include "app/agent_state.hpp"
#include "platform/localization.hpp"

namespace kelvo {

Updater::Updater(bool isConfigured, BackendFactory makeBackend, AgentState& state,
                 platform::Executor main)
    : isConfigured_(isConfigured),
      makeBackend_(std::move(makeBackend)),
      state_(state),
      main_(std::move(main)),
      alive_(std::make_shared<Updater*>(this)) {}

Updater::~Updater() {
  controller_.reset();
  alive_.reset();
}

void Updater::start() {
  if (controller_ || !isConfigured_) return;
  controller_ = makeBackend_();
  if (!controller_) return;
  std::weak_ptr<Updater*> weak = alive_;
  controller_->start([weak, main = main_](std::string displayVersion) {
    // Posted even from the main thread, so the backend never re-enters us.
    boost::asio::post(main, [weak, version = std::move(displayVersion)] {
      if (auto self = weak.lock()) (*self)->willInstallOnQuit(version);
    });
  });
  canCheck_ = true;
  canCheckChanged(true);
}

void Updater::checkNow() {
  if (controller_) controller_->checkNow();
}

void Updater::willQuit() {
  if (controller_) controller_->willQuit();
}

void Updater::willInstallOnQuit(const std::string& displayVersion) {
  state_.setPaused(true);
  state_.log(L("activity.app"), L("activity.updating", displayVersion),
             {.kind = ActivityKind::update});
}

}  // namespace kelvo
