#pragma once

#include <QWidget>
#include <vector>

#include <boost/signals2/connection.hpp>

namespace kelvo {

class LiveAgentsSection;
struct InterfaceServices;

// The tray panel's actions that the main window lacks, for a desktop without a tray, where the
// main window is the only way in: the live agents with their pause and resume links, and Quit.
// A strip under the main window's footer. It follows the live agents and the connections' names
// (nothing else), and only while shown: hidden, it catches up as it is shown. The agents scroll
// past a few rows, fewer where the screen has no room for them under the window's least height:
// however many agents there are, the window fits the screen's available area (and is moved up
// where growing would take it past the screen's bottom). Main thread only.
class TrayActions final : public QWidget {
 public:
  explicit TrayActions(InterfaceServices& services, QWidget* parent = nullptr);
  ~TrayActions() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void fitToScreen();

  InterfaceServices& services_;
  LiveAgentsSection* agents_;
  bool refreshPending_ = false;
  bool built_ = false;
  bool stale_ = false;
  std::vector<boost::signals2::scoped_connection> observing_;
};

}  // namespace kelvo
