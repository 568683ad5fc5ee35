#pragma once

// What each application's bridge can be asked, learnt once per application from the toolkit it
// names. Worker thread only (atspi_worker.hpp).
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <atspi/atspi.h>

#include "platform/linux/atspi/atspi_calls.hpp"

namespace kelvo::platform::atspi {

// Qt's bridge has no GetAll: it takes every org.freedesktop.DBus.Properties call for Get or Set
// and reads the property's name from a second argument, which GetAll lacks. Qt 5 and 6.4 read
// past the call's arguments and crash; the versions that check refuse it. Qt applications are
// asked one Get per property.
PropertyCalls propertyCallsFor(std::string_view toolkit);

class Toolkits {
 public:
  // How the accessible properties of `object`'s application are asked. The first element of an
  // application costs one call (its toolkit's name); when that call fails, the answer is
  // getEach, which every bridge takes, and the next element asks again.
  PropertyCalls propertyCalls(AtspiAccessible* object, CallWatch& w);

 private:
  std::map<std::string, PropertyCalls, std::less<>> known_;  // by the application's bus name
};

}  // namespace kelvo::platform::atspi
