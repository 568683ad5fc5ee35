#include "app/agent_cursor_model.hpp"

#include <algorithm>

#include "platform/hop.hpp"

namespace kelvo {

AgentCursorModel::AgentCursorModel(platform::Clock& clock, platform::Executor main)
    : clock_(clock),
      main_(std::move(main)),
      activityTimer_(std::make_unique<platform::Timer>(clock_, main_)),
      alive_(std::make_shared<AgentCursorModel*>(this)) {}

AgentCursorModel::~AgentCursorModel() = default;

std::optional<AgentCursorModel::Point> AgentCursorModel::drawnPosition(
    platform::Duration now) const {
  if (!position_) return std::nullopt;
  const double t = positionAnimation_.progress(now);
  return Point{positionFrom_.x + (position_->x - positionFrom_.x) * t,
               positionFrom_.y + (position_->y - positionFrom_.y) * t};
}

double AgentCursorModel::opacity(platform::Duration now) const {
  const double t = visibleAnimation_.progress(now);
  return visible_ ? t : 1 - t;
}

bool AgentCursorModel::animating(platform::Duration now) const {
  if (positionAnimation_.running(now) || visibleAnimation_.running(now)) return true;
  return std::any_of(ripples_.begin(), ripples_.end(), [&](const Ripple& ring) {
    return !ring.expanded || ring.expansion.running(now);
  });
}

void AgentCursorModel::setPosition(std::optional<Point> point,
                                   std::optional<UiAnimation> animation) {
  const platform::Duration at = now();
  // A glide starts from where the pointer is drawn now; an immediate change jumps.
  positionFrom_ = drawnPosition(at).value_or(point.value_or(Point{}));
  position_ = point;
  positionAnimation_ = animation && position_ ? *animation : UiAnimation{};
  changed();
}

void AgentCursorModel::setVisible(bool visible, std::optional<UiAnimation> animation) {
  // A fade that starts mid-way continues from the opacity drawn now.
  const platform::Duration at = now();
  const double from = opacity(at);
  visible_ = visible;
  visibleAnimation_ = animation.value_or(UiAnimation{});
  if (visibleAnimation_.length > platform::Duration::zero()) {
    const double remaining = visible ? 1 - from : from;
    const auto skipped =
        std::chrono::duration_cast<platform::Duration>(visibleAnimation_.length * (1 - remaining));
    // Start earlier by the share already covered, on a linear reading of the curve.
    visibleAnimation_.start = at - skipped;
  }
  changed();
}

void AgentCursorModel::setName(std::string name) {
  name_ = std::move(name);
  changed();
}

void AgentCursorModel::say(std::string text) {
  activity_ = std::move(text);
  changed();
  // A new wait replaces (cancels) the pending one.
  platform::spawn(main_, [this, weak = std::weak_ptr(alive_)]() -> platform::Task<void> {
    const bool elapsed = co_await platform::sleepFor(*activityTimer_, kActivityShown);
    if (!elapsed || weak.expired()) co_return;
    activity_.reset();
    changed();
  });
}

void AgentCursorModel::ripple(Point at, std::int64_t count) {
  const std::int64_t rings = std::clamp<std::int64_t>(count, 1, 3);
  for (std::int64_t i = 0; i < rings; ++i) {
    runRing(Ripple{.id = nextRippleId_++, .point = at, .expanded = false, .expansion = {}},
            kRippleStagger * i);
  }
}

void AgentCursorModel::runRing(Ripple ring, platform::Duration delay) {
  platform::spawn(main_,
                  [this, ring, delay, clock = &clock_, ex = main_,
                   weak = std::weak_ptr(alive_)]() -> platform::Task<void> {
                    platform::Timer timer(*clock, ex);
                    if (delay > platform::Duration::zero())
                      co_await platform::sleepFor(timer, delay);
                    if (weak.expired()) co_return;
                    ripples_.push_back(ring);
                    changed();
                    // Added unexpanded, then expanded inside the animation at once, as a view must
                    // see both.
                    for (auto& shown : ripples_) {
                      if (shown.id != ring.id) continue;
                      shown.expanded = true;
                      shown.expansion = animation(UiAnimation::Curve::easeOut, kRippleExpansion);
                      break;
                    }
                    changed();
                    co_await platform::sleepFor(timer, kRippleLife);
                    if (weak.expired()) co_return;
                    std::erase_if(ripples_,
                                  [&](const Ripple& shown) { return shown.id == ring.id; });
                    changed();
                  });
}

}  // namespace kelvo
