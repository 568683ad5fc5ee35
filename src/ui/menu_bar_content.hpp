#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "protocol/computer_agents.hpp"
#include "protocol/permissions.hpp"

class QVBoxLayout;

namespace kelvo {

struct InterfaceServices;

// The agents holding, waiting for and paused on this computer, each with a pause or resume link.
class LiveAgentsSection final : public QWidget {
 public:
  using PlatformName = std::function<std::optional<std::string>(const std::optional<std::string>&)>;
  LiveAgentsSection(const ComputerAgents& agents, PlatformName platformName,
                    std::function<void(const std::string& ref, bool paused)> setPaused,
                    QWidget* parent = nullptr);
  // The live agents of the shared state, named by their connections' platforms, with the links
  // pausing and resuming them through the services; none while there is no live agent.
  static LiveAgentsSection* of(InterfaceServices& services);
};

// The tray panel, 320 points wide: status and its action, the recording note, the live agents,
// the three newest activity entries, keep-awake, open and quit. The recent entries follow the log
// by themselves; the rest is rebuilt, while shown, on a change of what it shows, and as it is
// shown. Reads the permissions each time it is shown.
class MenuBarContent final : public QWidget {
 public:
  explicit MenuBarContent(InterfaceServices& services, QWidget* parent = nullptr);
  ~MenuBarContent() override;

  // Rebuilds from the current state (all but the recent entries).
  void refresh();
  // Reads the permissions and rebuilds while hidden, so the window holding it can be sized and
  // placed for what it will show, and shows it all at once; the next show does not rebuild again.
  void prepareToShow();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void build();

  InterfaceServices& services_;
  Permissions permissions_;
  QVBoxLayout* top_;     // status, action, recording note, live agents
  QVBoxLayout* bottom_;  // keep-awake, open and quit
  bool refreshPending_ = false;
  bool prepared_ = false;
  std::vector<boost::signals2::scoped_connection> observing_;
};

}  // namespace kelvo
