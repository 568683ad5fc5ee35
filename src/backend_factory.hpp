#pragma once

#include <memory>
#include <string>

#include "platform/backend.hpp"

namespace kelvo {

// Builds the chosen backend; a sim scenario that cannot be read is an error.
Expected<std::unique_ptr<platform::Backend>, std::string> makeBackend(
    const platform::BackendChoice& choice);

}  // namespace kelvo
