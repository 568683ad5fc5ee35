#include "platform/linux/x11/x_window_properties.hpp"

#include <algorithm>
#include <climits>

#include <X11/Xatom.h>
#include <X11/extensions/XRes.h>

namespace kelvo::platform {

std::int32_t xWindowOwnerPid(Display* display, Window window) {
  int eventBase = 0;
  int errorBase = 0;
  if (!XResQueryExtension(display, &eventBase, &errorBase)) return 0;
  XResClientIdSpec wanted{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* ids = nullptr;
  if (XResQueryClientIds(display, 1, &wanted, &count, &ids) != Success) return 0;
  std::int32_t pid = 0;
  for (long i = 0; i < count; ++i) {
    if (XResGetClientIdType(&ids[i]) == XRES_CLIENT_ID_PID) {
      const pid_t found = XResGetClientPid(&ids[i]);
      if (found > 0) pid = static_cast<std::int32_t>(found);
    }
  }
  XResClientIdsDestroy(count, ids);
  return pid;
}

std::vector<unsigned long> xCardinals(Display* display, Window window, Atom property, Atom type,
                                      unsigned long limit) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  const long length = static_cast<long>(std::min<unsigned long>(limit, LONG_MAX / 4));
  if (XGetWindowProperty(display, window, property, 0, length, False, type, &actualType, &format,
                         &count, &after, &data) != Success) {
    return values;
  }
  if (data != nullptr && actualType == type && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    values.assign(items, items + count);
  }
  if (data != nullptr) XFree(data);
  return values;
}

bool xHasProperty(Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType,
                                        &type, &format, &count, &after, &data) == Success &&
                     type != None;
  if (data != nullptr) XFree(data);
  return found;
}

}  // namespace kelvo::platform
