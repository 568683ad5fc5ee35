#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/workspace.hpp"

class QMouseEvent;
class QWidget;
class QWindow;

namespace kelvo {

// The one hold of a window of this program in which the owner grants something or gives power
// back (the consent window, the question panels, the main window and the tray panel). Each thing
// that grants is one guarded control (Allow, Run, a scope switch, the remember box, a Resume,
// Restart, the choice that runs queued commands unasked), and every path to its action (a mouse
// press, a key, a screen reader's action, a choice) asks the hold, which counts it only when the
// owner can have seen what they act on:
// - the window's own area has been wholly visible for kHold right before, in its present place
//   and size, as the X server tells (Workspace::visibility): nothing of any kind over any part of
//   it, this program's overlays that let the mouse through aside, and nothing over it within
//   kHold, as the owner saw it at the press (a window the press raised this one above was over
//   it); a window over the title bar only covers nothing the owner decides on. Where a control
//   has a section of its own (kSection: in the main window and the tray panel, the header for the
//   status buttons, the row for an agent's Resume), only that section counts: a window over the
//   activity list leaves the header's Resume in plain view;
// - the control has shown its present meaning in its present place for kHold right before: a
//   control drawn with other words or another meaning (kMeaning: what the owner reads around it
//   that decides what it does, such as whose row it is and the row's name), enabled again, or
//   moved within the window (Pause turned Resume, another row's control slid under the pointer, a
//   row renamed, content that shifted) starts again, and so does one shown anew or shown again
//   after it was hidden (views change in place, so a control the owner has seen is never built
//   again);
// - a mouse press within the double-click interval of the window's previous press, counted or
//   not, is part of that click and grants nothing.
// A mouse press is judged when it was made, by the X server's stamp, and a press that does not
// count is dropped with its release: the control never goes down. Each refusal tells `refused`
// why, so that the window can say it. Presses elsewhere in the window (Deny, Pause, Quit) are
// never judged and never wait.
//
// Main thread only; the hold is a child of the window. `workspace` and `monotonic` outlive it.
class AnswerHold final : public QObject {
 public:
  static constexpr std::chrono::milliseconds kHold{1000};
  // A guarded control's property that says what its words alone do not: what the owner reads
  // beside it that decides what a press does (whose row it is, the name and line it shows). Part
  // of its meaning: a change starts the control's hold again.
  static constexpr const char* kMeaning = "holdMeaning";
  // A guarded control's property naming the parts of the window the owner decides on by it
  // (widgets or layouts of the window; see setSection); without, the whole window.
  static constexpr const char* kSection = "holdSection";

  // Why an action was not taken.
  enum class Refusal {
    covered,      // another window is over part of this one now, or was within the hold
    justShown,    // the window has just opened (or moved, or changed size)
    renewed,      // the window shows a request in place of another (restart())
    arrived,      // the window shows a request where it showed none (restart(true))
    unseen,       // what is over the window could not be told in time
    changed,      // the control has just changed its meaning or its place
    appeared,     // the control has just been shown, or shown again
    doubleClick,  // the second press of a double click
  };
  using Refused = std::function<void(Refusal)>;
  // What a window says of `refusal`: `declinable` for a window with Deny, which the owner may
  // press instead. Every text it may say, for the room kept for them.
  static std::string words(Refusal refusal, bool declinable);
  static std::vector<std::string> allWords(bool declinable);

  AnswerHold(QWidget& window, platform::Workspace& workspace, const platform::Clock& monotonic,
             Refused refused);
  ~AnswerHold() override;

  // The hold of the top-level `window`: the one it has, or a new one; from now on it tells
  // `refused` when one is given.
  static AnswerHold& of(QWidget& window, platform::Workspace& workspace,
                        const platform::Clock& monotonic, Refused refused = {});
  // The owner decides on `control` by what `parts` (widgets or layouts of its window, one of them
  // holding it) show: a window over another part of the window covers nothing of them.
  static void setSection(QWidget& control, std::initializer_list<QObject*> parts);

  // `control` (a widget of the window) grants: presses on it or inside it are judged, and its
  // action asks admits(control). With `grants`, only while it says so (a status action that
  // resumes or pauses, a box that ticks or unticks); presses while it does not are never judged.
  void guard(QWidget& control, std::function<bool()> grants = {});
  // Whether the granting action of `control` may be taken now, by whatever path it came (a key,
  // a screen reader, a choice, a mouse press judged before); when not, `refused` is told. A
  // control that is not guarded is always admitted.
  bool admits(QWidget& control);
  // Whether `control` is guarded and grants in its present state.
  bool grants(QWidget& control) const;
  // The guarded control that `widget` is or lies in; none.
  QWidget* guardedAt(QWidget* widget) const;
  // Since when `control` has shown its present meaning in its present place (on the clock
  // given); none when it has not been drawn so.
  std::optional<platform::Duration> shownSince(QWidget& control);
  // Whether the mouse press `press` in the window counts as the owner's deliberate click there
  // (the window, or the section of the guarded control pressed, wholly visible for the hold and
  // no double click's second press), from what the X server has told so far: never waits. Judged
  // once per press.
  bool clickCounts(const QMouseEvent& press);
  // The window shows other content (a new offer): nothing counts for kHold from now, and a press
  // meanwhile is told the request has just changed, or just appeared where the window showed no
  // request before (`arrived`: the offer after "Checking the link…").
  void restart(bool arrived = false);
  const platform::Clock& clock() const { return monotonic_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What the owner sees of a guarded control: its words, whether it can be pressed, and where.
  struct Look {
    QString words;
    bool enabled = false;
    QRect place;  // in the window
    friend bool operator==(const Look&, const Look&) = default;
  };
  struct Guarded {
    std::function<bool()> grants;
    std::optional<Look> look;  // as last drawn; none while hidden
    platform::Duration since{};
    bool appeared = false;  // `since` is when it was shown, not when it changed
  };
  // One press of the mouse in the window, judged once.
  struct Press {
    std::uint64_t stamp = 0;     // the server's, in milliseconds
    platform::Duration at{};     // when it was made, on the clock
    bool sequel = false;         // within the double-click interval of the previous press
    std::optional<bool> counts;  // the judgement of a press on a guarded control
    std::optional<bool> click;   // clickCounts's
  };

  Press& pressOf(const QMouseEvent& event);
  std::optional<Refusal> judge(QWidget& control, platform::Duration at, bool catchUp);
  // Of the whole window without `control`, else of the control's section.
  std::optional<Refusal> windowRefusal(QWidget* control, platform::Duration at, bool catchUp);
  // The control's section in the window; none: the whole window.
  std::optional<base::Rect> sectionOf(const QWidget& control) const;
  Look lookOf(const QWidget& control) const;
  // Reads the control's look afresh: a change counts from now.
  Guarded& freshen(QWidget& control);
  void tell(Refusal refusal);
  void watchHandle();
  void follow();
  void forget();

  QWidget& window_;
  platform::Workspace& workspace_;
  const platform::Clock& monotonic_;
  Refused refused_;
  std::map<QWidget*, Guarded> guarded_;
  // Widgets inside guarded controls, whose drawing may change a control's look.
  std::map<QObject*, QWidget*> drawnFor_;
  QPointer<QWindow> handle_;
  std::uint64_t followed_ = 0;  // the native window followed; 0: none
  std::optional<Press> lastPress_;
  std::optional<platform::Duration> restartedAt_;
  bool arrived_ = false;  // what restart() was told
  // Since when the window has been followed on show: content changed after it is a new request.
  std::optional<platform::Duration> followedAt_;
  bool dropRelease_ = false;
};

// Installs `filter` on the native window of the top-level `window` (key and mouse events reach
// it before any widget of the window), kept in `handle`, once it exists or when it changed.
void filterNativeWindow(QWidget& window, QPointer<QWindow>& handle, QObject& filter);

}  // namespace kelvo
