#pragma once

#include <QWidget>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/granted_connection.hpp"
#include "protocol/permissions.hpp"
#include "ui/activity_presentation.hpp"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListView;
class QPushButton;
class QVBoxLayout;

namespace kelvo {

class ActivityListModel;
class AnswerHold;
class ActivityRowDelegate;
class AgentState;
struct InterfaceServices;

// The main window's activity log: filter chips, then the filtered entries grouped by day, one
// of them expanded at a time. The entries are a list view over an ActivityListModel that follows
// the log change by change, so a new entry costs the same with 500 entries as with none, and a
// hidden panel lays nothing out. The filter and the expanded entry live as long as the panel.
class ActivityPanel final : public QWidget {
 public:
  ActivityPanel(AgentState& state, std::function<std::chrono::system_clock::time_point()> now,
                QWidget* parent = nullptr);
  ~ActivityPanel() override;

  void setFilter(ActivityFilter filter);
  ActivityFilter filter() const;
  const std::optional<std::string>& expanded() const;
  void toggle(const std::string& id);

  const ActivityListModel& model() const { return *model_; }
  QListView& list() { return *list_; }

 private:
  void styleChips();
  void showListOrEmpty();
  // Opens the expanded entry's row as its widget when it is shown, and lays the rows out again.
  void openExpanded();

  ActivityListModel* model_;
  QListView* list_;
  ActivityRowDelegate* delegate_;
  QWidget* empty_;
  std::vector<std::pair<ActivityFilter, QPushButton*>> chips_;
};

// All connections by platform name, case-insensitively and as the locale orders them.
std::vector<GrantedConnection> sortedConnections(const AgentState& state);

// The side column: the connections as cards with their manage menus, then this computer's
// permissions and settings. A card is built again only when its connection (or whether recordings
// are shared) changed; the cards are kept by connection id and only put in order otherwise. This
// computer's rows are built once and change in place, so the owner's focus and the column's scroll
// position stay where they are. While hidden the column changes nothing and catches up as it is
// shown.
class SidePanel final : public QWidget {
 public:
  explicit SidePanel(InterfaceServices& services, QWidget* parent = nullptr);
  void setPermissions(const Permissions& permissions);
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Card {
    GrantedConnection connection;
    bool sharing;  // the recording mode was share when built
    QWidget* widget;
  };

  class PermissionRow;

  void updateConnections();
  QWidget* connectionCard(const GrantedConnection& connection, bool sharing);
  void buildThisComputer(QVBoxLayout& layout);
  void updateThisComputer();
  // Puts the choice that grants under the hold of the window holding the column, once.
  void holdGrants();

  InterfaceServices& services_;
  Permissions permissions_;
  QVBoxLayout* connections_;
  QWidget* connectionsEmpty_;
  QPushButton* addConnection_;
  std::map<std::string, Card> cards_;
  PermissionRow* screenRecording_;
  PermissionRow* accessibility_;
  QCheckBox* keepAwake_;
  QCheckBox* agentCursor_;
  QComboBox* recordingMode_;
  QLabel* staysLocal_;         // under the mode "share" while no connection may record
  QWidget* retentionSection_;  // the retention picker and the folder link
  QComboBox* retention_;
  QComboBox* queuePolicy_ = nullptr;  // none without a queue
  AnswerHold* hold_ = nullptr;        // the window's, once shown
  bool built_ = false;
  bool stale_ = false;
};

}  // namespace kelvo
