#include "app/agent_cursor_overlay.hpp"

#include <algorithm>
#include <cmath>

#include <boost/asio/post.hpp>

#include "app/agent_cursor_wording.hpp"
#include "app/agent_state.hpp"
#include "platform/localization.hpp"

namespace kelvo {

namespace {

using Curve = UiAnimation::Curve;

platform::Duration seconds(double value) {
  return std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(value));
}

}  // namespace

AgentCursorOverlay::AgentCursorOverlay(Services services)
    : services_(std::move(services)),
      model_(services_.monotonic, services_.main),
      hideTimer_(services_.monotonic, services_.main),
      alive_(std::make_shared<AgentCursorOverlay*>(this)) {}

AgentCursorOverlay::~AgentCursorOverlay() = default;

bool AgentCursorOverlay::gate() const {
  return services_.state.showAgentCursor();
}

void AgentCursorOverlay::show() {
  if (panel_) return;
  const auto screens = services_.screens.list();
  if (screens.empty() || !services_.makePanel) return;
  panel_ = services_.makePanel(screens.front(), model_);
}

platform::Duration AgentCursorOverlay::move(Point point) {
  show();
  const auto& holder = services_.state.liveAgents().holder;
  model_.setName(holder ? holder->name : L("cursor.agent"));
  const auto& from = model_.position();
  if (from && model_.visible()) {
    // Measured from the last target, which during a glide is not where the pointer is drawn.
    const double distance = std::hypot(point.x - from->x, point.y - from->y);
    const platform::Duration glide =
        std::clamp(seconds(distance / kGlideSpeed), platform::Duration(kShortestGlide),
                   platform::Duration(kLongestGlide));
    model_.setPosition(point, model_.animation(Curve::easeOut, glide));
    keepVisible(platform::Duration::zero());
    return std::chrono::duration_cast<std::chrono::milliseconds>(glide);
  }
  // Not on screen: it appears at the target rather than flying in.
  model_.setPosition(point);
  model_.setVisible(true, model_.animation(Curve::easeOut, kFadeIn));
  keepVisible(platform::Duration::zero());
  return kFadeIn;
}

platform::Task<void> AgentCursorOverlay::approach(Point point) {
  const platform::Duration wait = co_await platform::runOn(
      services_.main, [this, point]() -> platform::Task<platform::Duration> {
        if (!gate()) co_return platform::Duration::zero();
        co_return move(point);
      });
  if (wait <= platform::Duration::zero()) co_return;
  // Waits on the caller's executor: the main thread stays free to draw the glide.
  platform::Timer timer(services_.monotonic, co_await boost::asio::this_coro::executor);
  co_await platform::sleepFor(timer, wait);
}

void AgentCursorOverlay::post(std::function<void()> work) {
  boost::asio::post(services_.main, [this, work = std::move(work), weak = std::weak_ptr(alive_)] {
    if (weak.expired() || !gate()) return;
    work();
  });
}

void AgentCursorOverlay::clicked(Point at, std::int64_t count) {
  post([this, at, count] {
    model_.ripple(at, count);
    keepVisible(platform::Duration::zero());
  });
}

void AgentCursorOverlay::dragged(Point, Point to, std::int64_t durationMs) {
  post([this, to, durationMs] {
    show();
    // Bounded so that no clock arithmetic can overflow (a real drag is far shorter); a negative
    // time counts as none, so the pointer still stays its full 3 s.
    const platform::Duration length =
        std::clamp(platform::milliseconds(durationMs), platform::Duration::zero(),
                   platform::Duration(kLongestDrag));
    model_.setPosition(
        to, model_.animation(Curve::linear, std::max(length, platform::Duration(kShortestDrag))));
    keepVisible(length);
  });
}

void AgentCursorOverlay::scrolled(Point) {
  post([this] {
    model_.say(L("cursor.scrolling"));
    keepVisible(platform::Duration::zero());
  });
}

void AgentCursorOverlay::typed(std::int64_t) {
  post([this] {
    if (!model_.position()) return;  // typing does not make the pointer appear
    show();
    model_.say(L("cursor.typing"));
    keepVisible(platform::Duration::zero());
  });
}

void AgentCursorOverlay::pressed(std::vector<std::string> keys) {
  post([this, keys = std::move(keys)] {
    if (!model_.position()) return;
    show();
    model_.say(AgentCursorWording::chord(keys));
    keepVisible(platform::Duration::zero());
  });
}

void AgentCursorOverlay::keepVisible(platform::Duration extra) {
  const auto wholeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
      platform::saturatingAdd(extra, kShownAfterLastAct));
  // A new wait replaces the pending one, which then ends as cancelled.
  platform::spawn(
      services_.main, [this, wholeMs, weak = std::weak_ptr(alive_)]() -> platform::Task<void> {
        if (weak.expired() || !co_await platform::sleepFor(hideTimer_, wholeMs) || weak.expired()) {
          co_return;
        }
        model_.setVisible(false, model_.animation(Curve::easeIn, kFadeOut));
        if (!co_await platform::sleepFor(hideTimer_, kRemovedAfterFade) || weak.expired())
          co_return;
        model_.setPosition(std::nullopt);
        panel_.reset();
      });
}

}  // namespace kelvo
