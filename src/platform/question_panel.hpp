#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/workspace.hpp"

namespace kelvo::platform {

// One small floating panel that asks the owner a question with two buttons and, optionally, a
// remember check box. The panel only reports what the owner did; what that means (one answer per
// panel, time-outs, remembered answers) is decided by whoever asks. Main thread only.
class QuestionPanel {
 public:
  // What the owner did.
  enum class Answer {
    allow,  // the allow button, or Return
    deny,   // the deny button, or Escape
    close,  // the panel's close button
  };
  // `remember`: whether the remember box was ticked (false when it is not shown).
  using OnAnswer = std::function<void(Answer answer, bool remember)>;

  virtual ~QuestionPanel() = default;

  // Shows the panel centred on the main screen, above other windows, leaving the keyboard focus
  // where it is. Every later action of the owner is reported through `onAnswer` until hide().
  virtual void show(OnAnswer onAnswer) = 0;
  // Takes the panel off the screen; it reports nothing more. Hiding twice is harmless.
  virtual void hide() = 0;
  // The panel's frame in screen points (top-left origin); none while it is not on screen.
  virtual std::optional<base::Rect> frame() const = 0;
};

// Builds the panels. Main thread only.
class QuestionPanels {
 public:
  struct Texts {
    std::string title{};   // one line, the question
    std::string detail{};  // shown whole: may be long and span many lines
    std::string allowTitle{};
    std::string denyTitle{};
    bool showsRemember = false;  // the box is titled with the text of "confirm.rememberSession"
    // A confirmation's detail is the name of the platform that asks, a blank line, then what it
    // asks about: `asker` holds that name, so that a panel can set it apart. Empty for other
    // questions, whose whole detail is what they ask about.
    std::string asker{};
    bool asksAboutCommand = false;  // what it asks about is a shell command
  };

  virtual ~QuestionPanels() = default;
  // A new panel, not shown yet.
  virtual std::unique_ptr<QuestionPanel> make(const Texts& texts) = 0;
};

}  // namespace kelvo::platform
