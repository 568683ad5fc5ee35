#include "desktop/own_ui_guard.hpp"

#include "protocol/agent_error.hpp"

namespace kelvo {

namespace {

// A hold of the locator for the life of the object.
class Hold {
 public:
  explicit Hold(OwnWindowLocating& locator) : locator_(locator) { locator_.hold(); }
  ~Hold() { locator_.release(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  OwnWindowLocating& locator_;
};

}  // namespace

bool KelvoWindows::ownWindowTakesPress(base::Point point) {
  return isOwn(targets_.targetAt(point), workspace_.ownPid());
}

bool KelvoWindows::isOwn(const std::optional<platform::PressTarget>& target, std::int32_t ownPid) {
  if (!target || ownPid <= 0) return false;
  return target->pid == ownPid || target->topLevelPid == ownPid;
}

void OwnUiGuard::assertClickAllowed(base::Point point) const {
  if (locator_.ownWindowTakesPress(point)) refuse(AgentError::kelvoUiProtected);
}

void OwnUiGuard::postAt(base::Point point, const std::function<void()>& post) const {
  const Hold still(locator_);
  assertClickAllowed(point);
  post();
}

void OwnUiGuard::assertAppReadable(const std::optional<std::string>& bundleId) const {
  if (!bundleId || !ownBundleId_) return;
  if (*bundleId == *ownBundleId_) refuse(AgentError::kelvoUiProtected);
}

}  // namespace kelvo
