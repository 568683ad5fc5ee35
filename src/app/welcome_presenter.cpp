#include "app/welcome_presenter.hpp"

#include "platform/hop.hpp"

namespace kelvo {

WelcomePresenter::WelcomePresenter(Services services) : services_(std::move(services)) {}

WelcomePresenter::~WelcomePresenter() {
  *alive_ = false;
  if (timer_) timer_->cancel();
}

void WelcomePresenter::start(std::function<void()> checked) {
  if (timer_) timer_->cancel();
  timer_ = std::make_shared<platform::Timer>(services_.continuous, services_.main);
  // The wait may begin after the presenter is gone: it keeps the timer and asks before acting.
  platform::spawn(services_.main,
                  [this, timer = timer_, alive = alive_,
                   checked = std::move(checked)]() -> platform::Task<void> {
                    if (!*alive) co_return;
                    if (!co_await platform::sleepFor(*timer, kStartDelay) || !*alive) co_return;
                    showIfNeeded();
                    if (checked) checked();
                  });
}

void WelcomePresenter::showIfNeeded() {
  if (checked_) return;
  checked_ = true;
  if (seen()) return;
  const Permissions granted = services_.permissions ? services_.permissions() : Permissions{};
  const bool linked = services_.hasConnections && services_.hasConnections();
  if (granted.accessibility && granted.screenRecording && linked) {
    markSeen();
    return;
  }
  if (services_.open) services_.open();
}

void WelcomePresenter::markSeen() {
  services_.settings.setBool(kSeenKey, true);
}

bool WelcomePresenter::seen() const {
  return services_.settings.getBool(kSeenKey).value_or(false);
}

}  // namespace kelvo
