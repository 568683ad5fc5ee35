#pragma once

#include <chrono>
#include <memory>

#include "platform/clock.hpp"
#include "platform/question_panel.hpp"
#include "platform/workspace.hpp"

namespace kelvo {

// The question panels drawn with Qt: a small titled window "Kelvo" above other windows, with the
// question, its whole detail (selectable, scrolled when long, never cut off), the remember box
// when asked for, and the Deny and Allow buttons. Only Return (allow), Escape (deny), a click on
// a button and the close button answer: no button takes the keyboard focus, so Space and letters
// do nothing. A panel comes up while the owner may be typing in another window, so keys and
// button clicks within kAnswerHold of its showing (on `monotonic`) are ignored; the close button
// is not held, as it never allows. Each panel is registered with the workspace as this program's
// window at the panel level (8). Main thread only.
class QtQuestionPanels final : public platform::QuestionPanels {
 public:
  static constexpr int kPanelLayer = 8;
  static constexpr std::chrono::milliseconds kAnswerHold{1000};

  QtQuestionPanels(platform::Workspace& workspace, platform::Clock& monotonic)
      : workspace_(workspace), monotonic_(monotonic) {}

  std::unique_ptr<platform::QuestionPanel> make(const Texts& texts) override;

 private:
  platform::Workspace& workspace_;
  platform::Clock& monotonic_;
};

}  // namespace kelvo
