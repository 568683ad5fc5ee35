#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "app/agent_status.hpp"
#include "protocol/permissions.hpp"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kelvo {

class ActivityPanel;
class SidePanel;
class AnswerHold;
class StatusHeader;
struct InterfaceServices;

// The main window: status header with its action, the activity log beside the connections and
// this computer's settings, and a footer with the version. It follows the change signals of the
// state it shows; the permissions are read as it is shown and, while shown, on each change the
// desktop tells of.
class MainWindow final : public QWidget {
 public:
  // The least size, and the size a window holding nothing else opens at.
  static constexpr QSize kLeastSize{760, 520};
  static constexpr QSize kIdealSize{880, 620};
  // Between the side column's controls and its scroll bar.
  static constexpr int kScrollBarGap = 12;
  // The width of the line said of a press the hold did not take, under the actions.
  static constexpr int kResumeHintWidth = 280;

  explicit MainWindow(InterfaceServices& services, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Lowers the least height for a screen too short for kLeastSize (the columns scroll), down to
  // what the header and the footer need; kLeastSize's height at most.
  void setLeastHeight(int height);

  ActivityPanel& activity() { return *activity_; }
  SidePanel& side() { return *side_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refreshHeader();
  void readPermissions();
  // The services' notice with its dismiss button, under the header.
  void addNotice(QVBoxLayout& layout);

  InterfaceServices& services_;
  Permissions permissions_;
  std::optional<AgentStatus> drawn_;  // the status the header shows
  StatusHeader* header_;
  QLabel* pauseShortcut_;
  QPushButton* statusAction_;
  QLabel* resumeHint_;
  QPointer<AnswerHold> resumeHold_;  // the window's, once shown
  QPushButton* secondaryAction_;
  ActivityPanel* activity_;
  SidePanel* side_;
  std::vector<boost::signals2::scoped_connection> observing_;
};

}  // namespace kelvo
