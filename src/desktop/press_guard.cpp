#include "desktop/press_guard.hpp"

#include "desktop/hidden_app_guard.hpp"
#include "desktop/own_ui_guard.hpp"
#include "protocol/agent_error.hpp"

namespace kelvo {

namespace {

// A hold of the display for the life of the object.
class Hold {
 public:
  explicit Hold(platform::PressTargets& targets) : targets_(targets) { targets_.hold(); }
  ~Hold() { targets_.release(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  platform::PressTargets& targets_;
};

}  // namespace

void PressGuard::postAt(base::Point point, const std::function<void()>& post) const {
  const auto hiddenProcesses = hidden_.hiddenProcessesNow();
  platform::PressTargets& targets = ownWindows_.targets();
  const Hold still(targets);
  const auto target = targets.targetAt(point);
  if (hidden_.reachesHidden(target, hiddenProcesses)) refuse(AgentError::hiddenAppActive);
  if (ownWindows_.popupShows() || ownWindows_.isOwn(target)) refuse(AgentError::kelvoUiProtected);
  post();
}

void PressGuard::postKeys(const std::function<void()>& post) const {
  const Hold still(ownWindows_.targets());
  if (ownWindows_.keysReachOwn()) refuse(AgentError::kelvoUiProtected);
  post();
}

}  // namespace kelvo
