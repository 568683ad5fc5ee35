#include "platform/linux/x11/x_error_trap.hpp"

#include <map>
#include <mutex>

namespace kelvo::platform {
namespace {

std::mutex& trapMutex() {
  static std::mutex mutex;
  return mutex;
}
// The live traps by connection, and the handler to pass other errors to while
// any trap lives; both guarded by trapMutex().
std::map<Display*, XErrorTrap*>& traps() {
  static std::map<Display*, XErrorTrap*> live;
  return live;
}
XErrorHandler previousHandler = nullptr;

// Waits for the server to process every request sent. Nothing to wait for once the last
// request's reply, error or a later event has been read: each error of those requests has been
// handled then. Screen grabs set several traps per frame, and each round trip saved is two
// context switches.
void settle(Display* display) {
  if (LastKnownRequestProcessed(display) + 1 != NextRequest(display)) XSync(display, False);
}

}  // namespace

int trapError(Display* display, XErrorEvent* event) {
  XErrorHandler forward = nullptr;
  {
    std::lock_guard lock(trapMutex());
    const auto found = traps().find(display);
    if (found != traps().end()) {
      found->second->failed_ = true;
      return 0;
    }
    forward = previousHandler;
  }
  return forward != nullptr ? forward(display, event) : 0;
}

XErrorTrap::XErrorTrap(Display* display) : display_(display) {
  // Requests sent before the trap are not its business.
  settle(display_);
  std::lock_guard lock(trapMutex());
  if (traps().empty()) previousHandler = XSetErrorHandler(trapError);
  traps()[display_] = this;
}

XErrorTrap::~XErrorTrap() {
  settle(display_);
  std::lock_guard lock(trapMutex());
  traps().erase(display_);
  if (traps().empty()) XSetErrorHandler(previousHandler);
}

bool XErrorTrap::failedAfterSync() {
  settle(display_);
  std::lock_guard lock(trapMutex());
  const bool failed = failed_;
  failed_ = false;
  return failed;
}

}  // namespace kelvo::platform
