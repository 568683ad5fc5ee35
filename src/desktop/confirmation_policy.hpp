#pragma once

#include <cstdint>
#include <string_view>

#include "desktop/confirmation_subject.hpp"
#include "protocol/json_coding.hpp"

namespace kelvo {

// Which kinds of risky action need the owner's confirmation for one granted connection. Stored
// inside each granted connection record; a new connection gets the defaults below.
//
// Stored form: a JSON object. Writing always emits "confirmShell", "confirmFileDelete",
// "confirmFileWrite", "confirmNonHttpUrl", "confirmDangerousActions", "confirmDialogActions" and
// "version" (always currentVersion). Reading is lenient: an absent or null key takes its default,
// unknown keys are ignored, and forms older than version 2 are upgraded (the older keys
// "confirmSubmitButtons" and "confirmDialogButtons" are read when the newer ones are absent, and
// button and shortcut confirmations are switched on). A present key of the wrong JSON type fails
// the whole read with json::ReadError.
struct ConfirmationPolicy {
  static constexpr std::int64_t currentVersion = 2;

  bool confirmShell = true;
  bool confirmFileDelete = true;
  bool confirmFileWrite = false;
  bool confirmNonHttpUrl = true;
  bool confirmDangerousActions = true;  // submit buttons and dangerous key shortcuts
  bool confirmDialogActions = true;     // dialog buttons
  std::int64_t version = currentVersion;

  // Whether carrying out `subject` needs the owner's confirmation under this policy.
  bool requiresConfirmation(const ConfirmationSubject& subject) const;

  static ConfirmationPolicy read(json::ObjectReader& reader);
  void write(json::ObjectWriter& writer) const;

  friend bool operator==(const ConfirmationPolicy&, const ConfirmationPolicy&) = default;
};

// True when `text` parses as a URL whose scheme, in lower case, is "http" or "https". Characters
// a URL cannot hold (spaces, letters beyond ASCII) are percent-encoded first, not refused.
bool isWebAddress(std::string_view text);

}  // namespace kelvo
