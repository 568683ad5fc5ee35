#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/expected.hpp"

namespace kelvo {

// What the program was asked for on its command line. The backend options (--backend, --scenario)
// are read by platform::chooseBackend; here they are only recognised.
struct CommandLine {
  bool help = false;
  bool version = false;
  bool verbose = false;
  // The last link address given (the desktop entry passes one as "%u"): only one offer can be on
  // show, so earlier ones are dropped, as are arguments that are not link addresses.
  std::optional<std::string> linkAddress;
};

// Reads the arguments (without the program name). An option this program does not know is an
// error naming it.
Expected<CommandLine, std::string> parseCommandLine(const std::vector<std::string>& args);

// The text of --help: the options, the environment overrides and how to link.
std::string helpText();

}  // namespace kelvo
