#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "protocol/permissions.hpp"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace kelvo {

class ProgressLine;
struct InterfaceServices;

// The window that walks a new owner through what the agent needs: the two desktop permissions
// and a first connection, as three numbered steps with the next one's action in the primary
// style. It reads the permissions as it is shown and, while shown, on each change the desktop
// tells of, and follows the connections and the connection state as they change; closing it by any
// means (its button, Escape, the window's close control) calls `closed`, which stores that the
// owner has seen it. Top-level window; main thread only.
class WelcomeWindow final : public QWidget {
 public:
  static constexpr int kStepCount = 3;

  struct Step {
    int id = 0;  // 1, 2 or 3, also the number on its badge
    std::string title;
    std::string text;
    bool done = false;
    std::string doneTitle;
    std::string actionTitle;
    std::function<void()> action;
    // A link to where the desktop grants this step; empty where there is nothing to open.
    std::function<void()> openSettings;
  };

  WelcomeWindow(InterfaceServices& services, std::function<void()> closed,
                QWidget* parent = nullptr);
  ~WelcomeWindow() override;

  // The steps as they stand now, in order.
  std::vector<Step> steps() const;
  int doneCount() const;
  // The first step not done; none once all are.
  std::optional<int> currentId() const;
  const Permissions& permissions() const { return permissions_; }
  const ProgressLine& progress() const { return *progress_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The third step, which also tells of a keyring that cannot give the machine token.
  static Step linkStep(InterfaceServices& services);
  void refresh();
  void readPermissions();
  void addRow(const Step& step, std::optional<int> current);
  // Presses the one primary button: the current step's action, or the closing button.
  void pressPrimary();

  InterfaceServices& services_;
  std::function<void()> closed_;
  Permissions permissions_;
  QLabel* title_;
  QLabel* subtitle_;
  ProgressLine* progress_;
  QLabel* progressText_;
  QVBoxLayout* steps_;
  QLabel* restartHint_;
  QHBoxLayout* footer_;
  std::function<void()> primary_;
  boost::signals2::scoped_connection connections_;
  boost::signals2::scoped_connection gateway_;
  boost::signals2::scoped_connection permissionsChanged_;
};

}  // namespace kelvo
