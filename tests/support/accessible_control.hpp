#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "base/geometry.hpp"
#include "platform/accessibility.hpp"

namespace kelvo::testing {

// The enabled control of `role` ("AXButton", "AXCheckBox") titled `title` in the accessibility
// tree of process `pid`, as a screen reader finds it: where its centre is on the screen, and its
// press (AXPress). None, or false, while it shows none.
std::optional<base::Point> controlCentre(platform::Accessibility& api, pid_t pid,
                                         const std::string& title,
                                         const std::string& role = "AXButton");
// Every such control, in the tree's order.
std::vector<base::Point> controlCentres(platform::Accessibility& api, pid_t pid,
                                        const std::string& title,
                                        const std::string& role = "AXButton");
bool pressControl(platform::Accessibility& api, pid_t pid, const std::string& title,
                  const std::string& role = "AXButton");

}  // namespace kelvo::testing
