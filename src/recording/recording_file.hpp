#pragma once

#include <filesystem>
#include <string>

#include "base/expected.hpp"

namespace kelvo {

// Creates `wanted` as a new empty file and never opens one that exists: when the
// name is taken it tries "name (2).mp4", "name (3).mp4" … up to " (999)". The path created,
// or the failure in words. Any thread.
Expected<std::filesystem::path, std::string> createNewFile(const std::filesystem::path& wanted);

}  // namespace kelvo
