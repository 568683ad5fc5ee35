#pragma once

#include <memory>

#include "platform/question_panel.hpp"
#include "platform/workspace.hpp"

namespace kelvo {

// The question panels drawn with Qt: a small titled window "Kelvo" above other windows, with the
// question, its whole detail (selectable, scrolled when long, never cut off), the remember box
// when asked for, and the Deny and Allow buttons; Return allows, Escape denies, the close button
// closes. Each panel is registered with the workspace as this program's window at the panel
// level (8). Main thread only.
class QtQuestionPanels final : public platform::QuestionPanels {
 public:
  static constexpr int kPanelLayer = 8;

  explicit QtQuestionPanels(platform::Workspace& workspace) : workspace_(workspace) {}

  std::unique_ptr<platform::QuestionPanel> make(const Texts& texts) override;

 private:
  platform::Workspace& workspace_;
};

}  // namespace kelvo
