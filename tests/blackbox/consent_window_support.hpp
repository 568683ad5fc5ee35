#pragma once

#include <optional>

#include <sys/types.h>

#include "x_screen_support.hpp"
#include "x_windows_support.hpp"

namespace kelvo::testing {

// The consent window of the process `pid` as the window manager shows it now.
std::optional<ManagedWindow> consentWindowOf(pid_t pid);

// Where the owner sees Deny on the consent window of `pid` while it shows an offer: the outlined
// button at the left end of the row of Allow, its one filled button. None while no offer shows.
std::optional<ScreenPoint> consentDenyOf(pid_t pid);

// The owner's click on the consent window of `pid` where no control is: on its heading, the first
// line under the window's top margin. False when the window is not shown.
bool clickOnConsentHeading(pid_t pid);

}  // namespace kelvo::testing
