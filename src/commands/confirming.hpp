#pragma once

#include <cstdint>
#include <string>

#include "desktop/confirmation_subject.hpp"
#include "platform/hop.hpp"

namespace kelvo {

// How the request handlers ask the owner to confirm a risky action.
class Confirming {
 public:
  virtual ~Confirming() = default;

  // Returns when the owner allows (or allowed this kind of subject earlier with "remember");
  // throws AgentErrorException(deniedByUser) when they deny and
  // AgentErrorException(confirmationTimeout) when nobody answers within `timeoutMs`. May be
  // awaited on any executor and resumes there.
  virtual platform::Task<void> confirm(ConfirmationSubject subject, std::string platformName,
                                       std::int64_t timeoutMs) = 0;
};

}  // namespace kelvo
