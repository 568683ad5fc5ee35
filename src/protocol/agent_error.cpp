#include "protocol/agent_error.hpp"

namespace kelvo {

namespace {

// Same order as the cases.
constexpr auto messages = std::to_array<const char*>({
    "The connection does not have the required permission",
    "The agent is paused",
    "This computer is unavailable right now",
    "A permission this computer needs is missing",
    "Another control session is in progress",
    "The action involves a hidden app",
    "The user denied the action",
    "The user did not answer in time",
    "The screen tree snapshot has expired",
    "Another app is in front; the action was not performed",
    "Kelvo's own interface is off limits to the agent",
    "Invalid request",
    "Timed out",
    "Internal error",
});

static_assert(messages.size() == rawValues(AgentError{}).size());

const char* messageText(AgentError error) {
  const auto index = static_cast<std::size_t>(error);
  // An out-of-range value can only come from a bad cast; treat it as an internal error.
  return index < messages.size() ? messages[index] : messages.back();
}

}  // namespace

std::string_view message(AgentError error) {
  return messageText(error);
}

std::string_view missingPermissionMessage(std::string_view permission) {
  if (permission == "accessibility") {
    return "The accessibility bus is not available on this computer";
  }
  if (permission == "screenRecording") return "The screen of this computer cannot be captured";
  return message(AgentError::permissionMissing);
}

const char* AgentErrorException::what() const noexcept {
  return messageText(error_);
}

void refuse(AgentError error) {
  throw AgentErrorException(error);
}

}  // namespace kelvo
