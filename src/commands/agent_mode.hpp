#pragma once

// AgentMode lives with the wire vocabularies so that the heartbeat can name it too.
#include "protocol/agent_mode.hpp"
