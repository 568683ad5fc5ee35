#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "platform/question_panel.hpp"
#include "platform/screens.hpp"

namespace kelvo::platform {

// Question panels of the simulated desktop: nothing is drawn; a test (or the control pipe)
// answers the front panel. Showing one leaves the active application as it is, as a drawn panel
// leaves the keyboard focus. Each shown panel is written to standard error as
// "KelvoAgent sim: panel shown: <title>", so black-box tests can wait for it. Main thread only.
class SimQuestionPanels final : public QuestionPanels {
 public:
  // What a test sees of one panel.
  struct Record {
    Texts texts;
    bool shown = false;
    bool hidden = false;
  };

  explicit SimQuestionPanels(Screens& screens) : screens_(screens) {}

  std::unique_ptr<QuestionPanel> make(const Texts& texts) override;

  // Answers the most recently shown panel that is still on screen, as the owner would; false
  // when none is. `remember` counts only when the panel shows the box.
  bool answerFront(QuestionPanel::Answer answer, bool remember = false);
  // Every panel made so far, in order.
  std::vector<Record> panels() const;
  // Panels on screen now.
  std::size_t openCount() const;

  // The frame every panel takes: 420 by 180 points centred on the first screen.
  base::Rect panelFrame() const;

 private:
  class Panel;
  struct Entry {
    Record record;
    QuestionPanel::OnAnswer onAnswer;
  };

  Screens& screens_;
  // Shared with the panels, which may outlive this object's answers.
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace kelvo::platform
