#pragma once

namespace kelvo::platform {

// Whether an X display can be opened: `display` names it, nullptr means
// $DISPLAY. Opens a connection and closes it again; may block while an
// unreachable remote display times out.
bool xDisplayReachable(const char* display = nullptr);

}  // namespace kelvo::platform
