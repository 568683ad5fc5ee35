#pragma once

#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>

#include "app/activity_entry.hpp"
#include "app/agent_status.hpp"

class QLabel;
class QVBoxLayout;

namespace kelvo {

class AnswerHold;

struct InterfaceServices;

// The status line with the mark: title (with a warning symbol for a problem) and its detail.
// Compact in the tray panel.
class StatusHeader final : public QWidget {
 public:
  explicit StatusHeader(bool compact, QWidget* parent = nullptr);
  void setStatus(const AgentStatus& status);

 private:
  bool compact_;
  QLabel* mark_;
  QLabel* problem_;
  QLabel* title_;
  QLabel* detail_;
};

// One entry of the activity log: symbol, summary, time, and unless compact the subtitle and a
// chevron; pressing a row with a detail calls `toggle`, which expands or collapses it.
class ActivityRow final : public QWidget {
 public:
  ActivityRow(const ActivityEntry& entry, bool compact, bool expanded, std::function<void()> toggle,
              QWidget* parent = nullptr);

  bool canExpand() const { return canExpand_; }
  // What a press does.
  void press();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool canExpand_;
  std::function<void()> toggle_;
};

// A filter chip: small text, a washed rounded background while selected.
void styleFilterChip(QPushButton& button, bool selected);

// Carries out the action a status suggests.
namespace StatusActions {
// Whether `action` grants: it gives the agents their power back (resume), or starts a program
// that runs with it (restart).
bool grants(AgentStatus::Action action);
// `hold`: the answer hold of the window holding `control`, the button pressed, which an action
// that grants keeps; none: no hold.
void perform(AgentStatus::Action action, InterfaceServices& services, AnswerHold* hold,
             QWidget* control);
// Guards `button` under the hold of its window while the action it stands for now (`current`)
// grants; none when the services have none. `refused` is told of what the hold did not take.
// Keys reach it only after the owner's click in that window (OwnerFocusGate).
AnswerHold* holdGranting(QPushButton& button, InterfaceServices& services,
                         std::function<AgentStatus::Action()> current,
                         std::function<void(std::string words)> refused);
}  // namespace StatusActions

}  // namespace kelvo
