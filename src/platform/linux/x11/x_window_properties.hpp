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

// The process owning `window`: its _NET_WM_PID (`pidAtom`) when that names one (a value beyond 32
// bits names none), else the process of the client that made the window, asked of the server
// (XRes); 0 when unknown.
std::int32_t xWindowOwnerPid(Display* display, Window window, Atom pidAtom);

}  // namespace kelvo::platform
