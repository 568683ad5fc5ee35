#pragma once

#include <filesystem>

namespace kelvo {

// Starts a shell that waits until this process has ended and then runs `program` (passed as
// an argument, never inside the script). The shell inherits this process's environment and
// outlives it; the program is told it succeeds this one (PauseHandOver::kRestartVariable). False
// when the shell could not be started.
bool startAfterExit(const std::filesystem::path& program);

}  // namespace kelvo
