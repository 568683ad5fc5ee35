#pragma once

#include <atomic>
#include <functional>

#include <X11/Xlib.h>

namespace kelvo::platform {

// The loop of a thread that owns an X connection: handles every event `display` has queued (its
// own round trips' included, so none waits for a later call) with `handle`, then sleeps until the
// connection has more or `wakeFd` (an eventfd) is written, until `stopping` holds. `between`, when
// given, runs before each event and each sleep (work other threads asked for, taken between two
// events however many the server sends). Returns once stopping, or when the connection or the
// wait fails.
void xFollowEvents(Display* display, int wakeFd, const std::atomic<bool>& stopping,
                   const std::function<void(XEvent&)>& handle,
                   const std::function<void()>& between = {});

}  // namespace kelvo::platform
