#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "platform/screens.hpp"

namespace kelvo {

class AgentState;
class RecordingState;

// The window that draws the working frame and its badge over one screen: click-through, never
// focused, above every other window. Shown when made, removed when destroyed.
class WorkingIndicatorPanel {
 public:
  virtual ~WorkingIndicatorPanel() = default;
};

// Shows an accent frame around the first screen with a badge at its top while an agent works
// (AgentState::isAgentWorking), and removes it when the work ends. The badge names the agent
// holding control and says whether the session is recorded; it follows both while shown. Main
// thread only.
class WorkingIndicatorController final {
 public:
  // Makes the panel over `screen`; none when it cannot be made.
  using PanelFactory = std::function<std::unique_ptr<WorkingIndicatorPanel>(
      const platform::ScreenInfo& screen, WorkingIndicatorController& controller)>;

  struct Services {
    AgentState& state;
    RecordingState& recording;
    platform::Screens& screens;
    PanelFactory makePanel;  // empty: nothing is drawn
  };

  explicit WorkingIndicatorController(Services services);
  ~WorkingIndicatorController();
  WorkingIndicatorController(const WorkingIndicatorController&) = delete;
  WorkingIndicatorController& operator=(const WorkingIndicatorController&) = delete;

  // Follows the working flag from its current value on. Later calls do nothing.
  void start();

  bool shown() const { return panel_ != nullptr; }
  // The badge's text now.
  std::string badge() const;
  // The badge's text for the agent holding control (none: nobody does) and the recording flag.
  static std::string badgeText(const std::optional<std::string>& holder, bool recording);

  // After the badge's text may have changed.
  boost::signals2::signal<void()> badgeChanged;

 private:
  void working(bool working);

  Services services_;
  std::unique_ptr<WorkingIndicatorPanel> panel_;
  std::optional<bool> last_;
  std::vector<boost::signals2::scoped_connection> connections_;
};

}  // namespace kelvo
