#pragma once

#include <optional>
#include <ostream>

#include "platform/login_session.hpp"

namespace kelvo::platform {

// Lets GoogleTest print records in failure messages.
inline void PrintTo(const LoginSessionRecord& record, std::ostream* out) {
  const auto fact = [](const std::optional<bool>& value) {
    return !value ? "absent" : *value ? "true" : "false";
  };
  *out << "{screenLocked: " << fact(record.screenLocked)
       << ", onConsole: " << fact(record.onConsole) << "}";
}

}  // namespace kelvo::platform
