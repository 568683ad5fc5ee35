#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "platform/clock.hpp"
#include "platform/workspace.hpp"

class QMouseEvent;
class QWidget;
class QWindow;

namespace kelvo {

// The one hold of a window of this program in which the owner grants something or gives power
// back (the consent window, the question panels, the main window and the tray panel with
// "Resume Agents"). A control that grants (a guarded control: Allow, Run, the scope switches, the
// remember box, Resume; and the click that opens a window to keys) acts only when its window has
// been wholly visible for kHold right before: mapped, not moved or resized, and nothing of any kind
// over any part of it, as the X server tells (Workspace::whollyVisibleSince); this program's
// overlays that let the mouse through aside. A window that was covered, unmapped, moved or resized
// starts its hold again once it is wholly visible again. So a window that was over this one until
// just before the owner's click (a page that left fullscreen, a pop-up that closed) cannot turn
// the click into an answer.
//
// A mouse press on a guarded control that does not count is dropped with its release: the
// control never goes down, and `refused` is told so that the window can say to click again. A
// press that follows, within the double-click interval, one that did not count is part of the
// same sequence and does not count either. Controls that only decline or close are not guarded
// and act at once. Keys and accessible actions reach a guarded control's action, which asks
// admits() at that moment.
//
// Main thread only; the hold is a child of the window. `workspace` and `monotonic` outlive it.
class AnswerHold final : public QObject {
 public:
  static constexpr std::chrono::milliseconds kHold{1000};

  AnswerHold(QWidget& window, platform::Workspace& workspace, const platform::Clock& monotonic,
             std::function<void()> refused);
  ~AnswerHold() override;

  // Presses on `control` (or inside it) count only under the hold; with `holds`, only while it
  // says so (a control that grants in some of its states only, as the status action that
  // resumes or pauses).
  void guard(QWidget& control, std::function<bool()> holds = {});
  // The hold of the top-level `window`: the one it has, or a new one; from now on it tells
  // `refused` when one is given.
  static AnswerHold& of(QWidget& window, platform::Workspace& workspace,
                        const platform::Clock& monotonic, std::function<void()> refused = {});
  // Whether a guarded control may act now; when not, `refused` is told.
  bool admits();
  // Whether the mouse press `event` in the window counts under the hold; judged once per press,
  // and `refused` is told when it does not.
  bool pressCounts(const QMouseEvent& event);
  // The window shows other content (a new offer): as if it had just come up, nothing counts for
  // kHold from now.
  void restart();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Whether the window has been wholly visible for the hold right before now, or before the
  // press stamped `pressedAt` (the display server's milliseconds): a press the main thread takes
  // late is judged when it was made.
  bool whollyVisibleForHold(std::optional<std::uint64_t> pressedAt = std::nullopt);
  bool isGuarded(const QMouseEvent& event) const;
  void watchHandle();
  void follow();
  void forget();

  QWidget& window_;
  platform::Workspace& workspace_;
  const platform::Clock& monotonic_;
  std::function<void()> refused_;
  std::map<QObject*, std::function<bool()>> guarded_;
  QPointer<QWindow> handle_;
  std::uint64_t followed_ = 0;  // the native window followed; 0: none
  // The last press judged, and whether it counted.
  struct Judged {
    const QMouseEvent* event;
    std::uint64_t at;  // its time stamp
    bool counts;
  };
  std::optional<Judged> lastPress_;
  // When the last press that did not count came, on the server's clock (milliseconds).
  std::optional<std::uint64_t> refusedPressAt_;
  platform::Duration restartedAt_{};
  bool dropRelease_ = false;
};

// Installs `filter` on the native window of the top-level `window` (key and mouse events reach
// it before any widget of the window), kept in `handle`, once it exists or when it changed.
void filterNativeWindow(QWidget& window, QPointer<QWindow>& handle, QObject& filter);

}  // namespace kelvo
