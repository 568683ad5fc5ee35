#pragma once

#include <gio/gio.h>

namespace kelvo::platform {

// A GIO launch context that gives every launch a startup-notification id, as desktop launchers
// do: GIO hands it to the application as DESKTOP_STARTUP_ID (when its entry says
// StartupNotify=true), and the window manager learns of it from a "new:" message on the root
// window (_NET_STARTUP_INFO), with the X server's time of the launch in the id, so it shows
// launch feedback and gives the new window the focus. A launch that fails is taken back with a
// "remove:" message; the application ends the sequence itself once its window is up. Without a
// display the launch goes on without an id. The caller owns the returned reference. Main thread.
GAppLaunchContext* newStartupNotifyingLaunchContext();

}  // namespace kelvo::platform
