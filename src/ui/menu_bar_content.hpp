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
};

// The tray panel, 320 points wide: status and its action, the recording note, the live agents,
// the three newest activity entries, keep-awake, open and quit. Follows the shared state and the
// recording choices through their change signals; reads the permissions each time it is shown.
class MenuBarContent final : public QWidget {
 public:
  explicit MenuBarContent(InterfaceServices& services, QWidget* parent = nullptr);
  ~MenuBarContent() override;

  // Rebuilds from the current state.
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
  QVBoxLayout* layout_;
  bool refreshPending_ = false;
  bool prepared_ = false;
  std::vector<boost::signals2::scoped_connection> observing_;
};

}  // namespace kelvo
