#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "app/ui_animation.hpp"
#include "desktop/input_action.hpp"
#include "platform/clock.hpp"
#include "platform/executor.hpp"

namespace kelvo {

// What the agent pointer overlay draws: the pointer's tip, its opacity, the label's two lines and
// the click rings. Every change emits `changed`; animated changes carry the animation, so a view
// samples them on the model's clock and repaints only while one runs. Main thread only.
class AgentCursorModel final {
 public:
  using Point = InputAction::Point;
  static constexpr auto kActivityShown = std::chrono::milliseconds(1400);
  static constexpr auto kRippleStagger = std::chrono::milliseconds(120);
  static constexpr auto kRippleExpansion = std::chrono::milliseconds(500);
  static constexpr auto kRippleLife = std::chrono::milliseconds(550);

  struct Ripple {
    std::uint64_t id = 0;  // fresh for each ring
    Point point;
    bool expanded = false;
    UiAnimation expansion;  // set once `expanded` turns true
  };

  AgentCursorModel(platform::Clock& clock, platform::Executor main);
  ~AgentCursorModel();
  AgentCursorModel(const AgentCursorModel&) = delete;
  AgentCursorModel& operator=(const AgentCursorModel&) = delete;

  platform::Duration now() const { return clock_.now(); }

  const std::optional<Point>& position() const { return position_; }
  // The tip where it is drawn now: on the way from the previous position while a glide runs.
  std::optional<Point> drawnPosition(platform::Duration now) const;
  bool visible() const { return visible_; }
  // 0 … 1, following the last fade.
  double opacity(platform::Duration now) const;
  const std::string& name() const { return name_; }
  const std::optional<std::string>& activity() const { return activity_; }
  const std::vector<Ripple>& ripples() const { return ripples_; }
  // True while any change is still being animated.
  bool animating(platform::Duration now) const;

  // Immediate when `animation` is none or has no length.
  void setPosition(std::optional<Point> point, std::optional<UiAnimation> animation = {});
  void setVisible(bool visible, std::optional<UiAnimation> animation = {});
  void setName(std::string name);

  // Shows `text` as the second line for 1.4 s; a newer text replaces it with its own 1.4 s.
  void say(std::string text);
  // One to three rings (count clamped), 120 ms apart, each expanding for 0.5 s and gone 0.55 s
  // after it was added.
  void ripple(Point at, std::int64_t count);

  // An animation of `length` on the given curve that starts now.
  UiAnimation animation(UiAnimation::Curve curve, platform::Duration length) const {
    return {curve, now(), length};
  }

  boost::signals2::signal<void()> changed;

 private:
  void runRing(Ripple ring, platform::Duration delay);

  platform::Clock& clock_;
  platform::Executor main_;
  std::optional<Point> position_;
  Point positionFrom_;
  UiAnimation positionAnimation_;
  bool visible_ = false;
  UiAnimation visibleAnimation_;
  std::string name_;
  std::optional<std::string> activity_;
  std::vector<Ripple> ripples_;
  std::uint64_t nextRippleId_ = 1;
  std::unique_ptr<platform::Timer> activityTimer_;
  // Expires with the model; ring and activity callbacks check it first.
  std::shared_ptr<AgentCursorModel*> alive_;
};

}  // namespace kelvo
