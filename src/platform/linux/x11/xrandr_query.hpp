#pragma once

#include <vector>

#include "platform/screens.hpp"

typedef struct _XDisplay Display;

namespace kelvo::platform {

// The screens of the display: the active RandR outputs (when `randr`, the primary output first,
// each CRTC once) in X root coordinates with scale 1 and the output id as display id; without
// RandR outputs, the whole X screen as the one screen. The server is grabbed for the query so
// that no output or CRTC it names goes away between its requests (a stale id would be an X
// error, which Xlib answers by ending the process).
std::vector<ScreenInfo> queryXrandrScreens(Display* display, bool randr);

}  // namespace kelvo::platform
