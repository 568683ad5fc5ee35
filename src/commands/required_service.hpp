#pragma once

#include "protocol/agent_error.hpp"

namespace kelvo {

// The router's desktop services are optional: a request needing one this build lacks is
// refused with invalidRequest, as an unknown method would be.
template <class T>
T& require(T* service) {
  if (service == nullptr) refuse(AgentError::invalidRequest);
  return *service;
}

}  // namespace kelvo
