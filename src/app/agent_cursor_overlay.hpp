#pragma once

#include <functional>
#include <memory>

#include "app/agent_cursor_model.hpp"
#include "commands/agent_cursor_presenting.hpp"
#include "platform/clock.hpp"
#include "platform/screens.hpp"

namespace kelvo {

class AgentState;

// The window that draws an AgentCursorModel over one screen: click-through, never focused, above
// every other window. It is shown when made and removed when destroyed.
class AgentCursorPanel {
 public:
  virtual ~AgentCursorPanel() = default;
};

// The drawn agent pointer: glides to each target before the real input, ripples on clicks, says
// what is typed or pressed, and fades out 3 s after the last operation, removing its panel.
// Every operation first reads the owner's show-agent-cursor setting and does nothing while it is
// off. The operations may be called from any executor; all state lives on the main thread, and
// the overlay must outlive the work it posts there (it is kept for the life of the program).
class AgentCursorOverlay final : public AgentCursorPresenting {
 public:
  static constexpr auto kFadeIn = std::chrono::milliseconds(120);
  static constexpr auto kShortestGlide = std::chrono::milliseconds(60);
  static constexpr auto kLongestGlide = std::chrono::milliseconds(240);
  static constexpr double kGlideSpeed = 2400;  // points per second
  static constexpr auto kShownAfterLastAct = std::chrono::seconds(3);
  static constexpr auto kFadeOut = std::chrono::milliseconds(300);
  static constexpr auto kRemovedAfterFade = std::chrono::milliseconds(350);
  static constexpr auto kShortestDrag = std::chrono::milliseconds(100);
  static constexpr auto kLongestDrag = std::chrono::hours(24);

  // Makes the panel over `screen` for `model`; none when it cannot be made.
  using PanelFactory = std::function<std::unique_ptr<AgentCursorPanel>(
      const platform::ScreenInfo& screen, AgentCursorModel& model)>;

  struct Services {
    AgentState& state;
    platform::Screens& screens;
    platform::Clock& monotonic;  // glides, fades and their waits
    platform::Executor main;
    PanelFactory makePanel;  // empty: the model changes but nothing is drawn
  };

  explicit AgentCursorOverlay(Services services);
  ~AgentCursorOverlay() override;

  platform::Task<void> approach(Point point) override;
  void clicked(Point at, std::int64_t count) override;
  void dragged(Point from, Point to, std::int64_t durationMs) override;
  void scrolled(Point at) override;
  void typed(std::int64_t characters) override;
  void pressed(std::vector<std::string> keys) override;

  AgentCursorModel& model() { return model_; }
  bool panelShown() const { return panel_ != nullptr; }

 private:
  bool gate() const;
  void show();
  // Moves the pointer to `point` and returns how long that takes.
  platform::Duration move(Point point);
  // Restarts the hide countdown: 3 s plus `extra`, then the fade and the removal.
  void keepVisible(platform::Duration extra);
  // Runs `work` on the main thread, gated, after the work posted before it.
  void post(std::function<void()> work);

  Services services_;
  AgentCursorModel model_;
  std::unique_ptr<AgentCursorPanel> panel_;
  platform::Timer hideTimer_;
  std::shared_ptr<AgentCursorOverlay*> alive_;
};

}  // namespace kelvo
