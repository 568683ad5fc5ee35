#include "platform/linux/atspi/atspi_toolkits.hpp"

#include <glib.h>

namespace kelvo::platform::atspi {

PropertyCalls propertyCallsFor(std::string_view toolkit) {
  const bool qt = toolkit.size() == 2 && g_ascii_strncasecmp(toolkit.data(), "qt", 2) == 0;
  return qt ? PropertyCalls::getEach : PropertyCalls::getAll;
}

PropertyCalls Toolkits::propertyCalls(AtspiAccessible* object, CallWatch& w) {
  AtspiObject* base = ATSPI_OBJECT(object);
  if (base->app == nullptr || base->app->bus_name == nullptr) return PropertyCalls::getEach;
  const std::string_view bus = base->app->bus_name;
  if (auto it = known_.find(bus); it != known_.end()) return it->second;
  const auto toolkit = readToolkitName(object, w);
  if (w.failed()) return PropertyCalls::getEach;
  // An application that answers without a name is no Qt one: Qt's bridge names itself.
  const PropertyCalls calls = propertyCallsFor(toolkit.value_or(""));
  known_.emplace(bus, calls);
  return calls;
}

}  // namespace kelvo::platform::atspi
