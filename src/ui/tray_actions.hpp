#pragma once

#include <QWidget>
#include <vector>

#include <boost/signals2/connection.hpp>

class QPushButton;

namespace kelvo {

class LiveAgentsSection;
struct InterfaceServices;

// The tray panel's actions that the main window lacks, for a desktop without a tray, where the
// main window is the only way in: the live agents with their pause and resume links, and Quit.
// A strip under the main window's footer. It follows the live agents and the connections' names
// (nothing else), and only while shown: hidden, it catches up as it is shown. The agents scroll
// past as many rows as the window holding the strip allows (setMostListHeight), which it asks to
// fit its screen again whenever the list changed (fitOnScreen). Main thread only.
class TrayActions final : public QWidget {
 public:
  explicit TrayActions(InterfaceServices& services, QWidget* parent = nullptr);
  ~TrayActions() override;

  // Whether live agents show (none are live: only Quit).
  bool showsAgents() const;
  // The strip's least height with an agents list `list` tall (none while no agents show).
  int leastHeight(int list) const;
  // The tallest agents list within a strip `height` tall (0 where even an empty one is taller).
  int listRoom(int height) const;
  LiveAgentsSection& agents() { return *agents_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();

  InterfaceServices& services_;
  LiveAgentsSection* agents_;
  QPushButton* quit_;
  bool refreshPending_ = false;
  bool built_ = false;
  bool stale_ = false;
  std::vector<boost::signals2::scoped_connection> observing_;
};

}  // namespace kelvo
