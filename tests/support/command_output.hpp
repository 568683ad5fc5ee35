#pragma once

#include <cstdio>
#include <string>

namespace kelvo::testing {

// What a shell command (run with popen) wrote to its standard output; empty when it could not
// run. For the desktop's command-line tools (ffprobe, xwininfo) in desktop tests.
inline std::string commandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

}  // namespace kelvo::testing
