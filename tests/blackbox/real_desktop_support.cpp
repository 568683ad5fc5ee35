#include "real_desktop_support.hpp"

#include <cstdlib>

namespace kelvo::testing {

bool switchOnAccessibility() {
  return std::system(
             "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
             "org.freedesktop.DBus.Properties.Set string:org.a11y.Status "
             "string:IsEnabled variant:boolean:true >/dev/null") == 0;
}

}  // namespace kelvo::testing
