#include "platform/linux/x11/x_event_loop.hpp"

#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <unistd.h>

namespace kelvo::platform {

void xFollowEvents(Display* display, int wakeFd, const std::atomic<bool>& stopping,
                   const std::function<void(XEvent&)>& handle,
                   const std::function<void()>& between) {
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeFd, POLLIN, 0}};
  while (!stopping) {
    if (between) between();
    if (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      handle(event);
      continue;
    }
    fds[0].revents = 0;
    fds[1].revents = 0;
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) {
      std::uint64_t count = 0;
      (void)!::read(wakeFd, &count, sizeof count);
    }
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
  }
}

}  // namespace kelvo::platform
