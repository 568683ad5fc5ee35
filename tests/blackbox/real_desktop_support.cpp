#include "real_desktop_support.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

namespace kelvo::testing {

bool setAccessibility(bool on) {
  const std::string command =
      std::string(
          "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
          "org.freedesktop.DBus.Properties.Set string:org.a11y.Status "
          "string:IsEnabled variant:boolean:") +
      (on ? "true" : "false") + " >/dev/null";
  return std::system(command.c_str()) == 0;
}

void useVideosFolder(const std::filesystem::path& videos, const std::filesystem::path& config,
                     std::map<std::string, std::string>& env) {
  std::filesystem::create_directories(config);
  std::ofstream(config / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"" << videos.string() << "\"\n";
  env["XDG_CONFIG_HOME"] = config.string();
}

}  // namespace kelvo::testing
