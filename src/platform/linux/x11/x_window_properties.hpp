#pragma once

#include <cstdint>
#include <vector>

#include <X11/Xlib.h>

namespace kelvo::platform {

// The 32-bit items of `window`'s `property` of `type` (format-32 values arrive as longs), at most
// `limit` of them; empty when the property is absent or of another type.
std::vector<unsigned long> xCardinals(Display* display, Window window, Atom property, Atom type,
                                      unsigned long limit);

// Whether `window` has `property`, of any type.
bool xHasProperty(Display* display, Window window, Atom property);

// The process owning `window`: that of the client that made it, as the server knows it from the
// connection (XRes); 0 when the server cannot tell (a client over TCP, from another host, or one
// gone). _NET_WM_PID is never read: any client can write it on any window.
std::int32_t xWindowOwnerPid(Display* display, Window window);

}  // namespace kelvo::platform
