#include "app/command_line.hpp"

#include <array>
#include <string_view>

#include "app/link_address.hpp"

namespace kelvo {

namespace {

// Options that take a value, as "--name=value" or "--name value".
constexpr std::array<std::string_view, 2> kValueOptions = {"--backend", "--scenario"};

bool isValueOption(std::string_view arg) {
  for (std::string_view name : kValueOptions) {
    if (arg == name) return true;
    if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') return true;
  }
  return false;
}

}  // namespace

Expected<CommandLine, std::string> parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  std::vector<std::string> addresses;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      line.help = true;
    } else if (arg == "--version") {
      line.version = true;
    } else if (arg == "--verbose") {
      line.verbose = true;
    } else if (isValueOption(arg)) {
      if (arg.find('=') == std::string::npos) {
        if (i + 1 >= args.size()) return Unexpected("option " + arg + " needs a value");
        ++i;
      }
    } else if (arg.starts_with("-")) {
      return Unexpected("unknown option " + arg + " (see KelvoAgent --help)");
    } else {
      addresses.push_back(arg);
    }
  }
  line.linkAddress = lastLinkAddress(addresses);
  return line;
}

std::string helpText() {
  return R"(Usage: KelvoAgent [OPTION]... [kelvo://link?token=...]

Links this computer to the Kelvo service so that remote agents can see and operate it on your
behalf, while you stay in charge.

Options:
  --backend=linux|sim  the real desktop (default when DISPLAY is set) or the simulated one
                       (also KELVO_BACKEND)
  --scenario=PATH      the simulated desktop's scenario file (also KELVO_SIM_SCENARIO)
  --verbose            also print one line per request: method, connection, outcome, time
  --version            print the version and end
  -h, --help           print this help and end

Environment:
  KELVO_SETTINGS_FILE  the settings file (default $XDG_CONFIG_HOME/kelvo/defaults.json)
  KELVO_INFO_FILE      a JSON file whose keys replace those of the info file beside the
                       program, KelvoAgent.info.json (KelvoGatewayURL, KelvoConsoleURL, ...)
  KELVO_SIM_CONTROL    a named pipe through which tests drive the simulated desktop
  KELVO_SKIP_LOCATION_CHECK
                       when set and not empty, do not offer at start to open the installed
                       copy or to install this one
  KELVO_INSTALLED_PROGRAM
                       an absolute path that stands for the installed program in that check

Linking: open the kelvo://link?token=... address the Kelvo console gives you, or pass it as an
argument; of several, the last one is used. A second start hands its address to the running
program and ends. What the program does is reported on standard error, one line per change.
)";
}

}  // namespace kelvo
