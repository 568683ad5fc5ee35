#pragma once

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
// typing in another window, so it comes to the front without taking the keyboard. Allow and the
// remember box keep the panel's answer hold (AnswerHold: wholly visible for a second right
// before, on `monotonic`); Deny, Escape and the close button act at once, as they never allow.
// Keys act in it only after the owner's click in it that counts under the hold, and not while
// this program acts for an agent; focus alone, however it arrived, gives it none, and a dropped
// key or a click the hold did not count brings up a line that says why. Then Return allows;
// Escape denies at any time. A click on a button answers wherever the focus is. No button takes the
// keyboard focus, so Space and letters do nothing.
// Each panel is registered with the workspace as this program's window at the panel level (8).
// Main thread only.
class QtQuestionPanels final : public platform::QuestionPanels {
 public:
  static constexpr int kPanelLayer = 8;

  QtQuestionPanels(platform::Workspace& workspace, platform::Clock& monotonic)
      : workspace_(workspace), monotonic_(monotonic) {}

  std::unique_ptr<platform::QuestionPanel> make(const Texts& texts) override;

 private:
  platform::Workspace& workspace_;
  platform::Clock& monotonic_;
};

}  // namespace kelvo
