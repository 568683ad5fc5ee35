#pragma once

#include <QWidget>

#include <boost/signals2/connection.hpp>

class QVBoxLayout;

namespace kelvo {

struct InterfaceServices;

// The tray panel's actions that the main window lacks, for a desktop without a tray, where the
// main window is the only way in: the live agents with their pause and resume links, and Quit.
// A strip under the main window's footer; follows the shared state. Main thread only.
class TrayActions final : public QWidget {
 public:
  explicit TrayActions(InterfaceServices& services, QWidget* parent = nullptr);

 private:
  void refresh();

  InterfaceServices& services_;
  QVBoxLayout* agents_;
  bool refreshPending_ = false;
  boost::signals2::scoped_connection changed_;
};

}  // namespace kelvo
