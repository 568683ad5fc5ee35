#pragma once

#include <QTimer>
#include <QWidget>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "protocol/permissions.hpp"

class QHBoxLayout;

namespace kelvo {

class ActivityPanel;
class SidePanel;
class StatusHeader;
struct InterfaceServices;

// The main window: status header with its action, the activity log beside the connections and
// this computer's settings, and a footer with the version. While shown it reads the permissions
// every 2 s; everything else follows the change signals of the state it shows.
class MainWindow final : public QWidget {
 public:
  static constexpr int kPermissionPollMs = 2000;

  explicit MainWindow(InterfaceServices& services, QWidget* parent = nullptr);
  ~MainWindow() override;

  ActivityPanel& activity() { return *activity_; }
  SidePanel& side() { return *side_; }
  const QTimer& permissionTimer() const { return poll_; }
  // Reads the permissions afresh (what the timer does).
  void readPermissions();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void refreshHeader();

  InterfaceServices& services_;
  Permissions permissions_;
  StatusHeader* header_;
  QHBoxLayout* headerTail_;
  ActivityPanel* activity_;
  SidePanel* side_;
  QTimer poll_;
  std::vector<boost::signals2::scoped_connection> observing_;
};

}  // namespace kelvo
