#pragma once

#include <chrono>
#include <memory>

#include "platform/agent_input_record.hpp"
#include "platform/clock.hpp"
#include "platform/question_panel.hpp"
#include "platform/workspace.hpp"

namespace kelvo {

// The question panels drawn with Qt: a small titled window "Kelvo" above other windows, with the
// question, the platform that asks (when one does), what it asks about (in the colour of text, a
// command in the fixed-width font; selectable, whole up to twelve lines and scrolled beyond, never
// cut off), the remember box when asked for, and the Deny and Allow buttons. The panel grows with
// its text and is centred on the screen's available area. A panel comes up while the owner may be
// typing in another window, so it comes to the front without taking the keyboard. Keys act in it
// only after the owner's click in it, made once it has been on show for OwnerFocusGate::kHold and
// not while this program acts for an agent; focus alone, however it arrived, gives it none, and a
// dropped key brings up a line that says how to answer. Then Return allows and Escape denies. A
// click on a button answers wherever the focus is. No button takes the keyboard focus, so Space
// and letters do nothing; button clicks within kAnswerHold of its showing (on `monotonic`) are
// ignored. The close button is not held, as it never allows.
// Each panel is registered with the workspace as this program's window at the panel level (8).
// Main thread only.
class QtQuestionPanels final : public platform::QuestionPanels {
 public:
  static constexpr int kPanelLayer = 8;
  static constexpr std::chrono::milliseconds kAnswerHold{1000};

  // `agentInput`: when this program last posted input for an agent; none: never.
  QtQuestionPanels(platform::Workspace& workspace, platform::Clock& monotonic,
                   const platform::AgentInputRecord* agentInput)
      : workspace_(workspace), monotonic_(monotonic), agentInput_(agentInput) {}

  std::unique_ptr<platform::QuestionPanel> make(const Texts& texts) override;

 private:
  platform::Workspace& workspace_;
  platform::Clock& monotonic_;
  const platform::AgentInputRecord* agentInput_;
};

}  // namespace kelvo
