#include "url_handler_support.hpp"

#include <cstdlib>
#include <fstream>

#include "blackbox_support.hpp"

namespace kelvo::testing {

namespace fs = std::filesystem;

RecordingHandler::RecordingHandler() {
  const fs::path data = std::getenv("XDG_DATA_HOME");
  const fs::path script = data / "blackbox-record-url.sh";
  record_ = data / "blackbox-opened.txt";
  fs::remove(record_);
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record_.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  fs::create_directories(data / "applications");
  std::ofstream(data / "applications" / "kelvo-blackbox-url-recorder.desktop")
      << "[Desktop Entry]\nType=Application\nName=URL recorder\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/kelvotest;text/plain;\n"
         "NoDisplay=true\n";
  mimeapps_ = fs::path(std::getenv("XDG_CONFIG_HOME")) / "mimeapps.list";
  before_ = fileText(mimeapps_);
  std::ofstream(mimeapps_) << "[Default Applications]\n"
                              "x-scheme-handler/https=kelvo-blackbox-url-recorder.desktop\n"
                              "x-scheme-handler/kelvotest=kelvo-blackbox-url-recorder.desktop\n"
                              "text/plain=kelvo-blackbox-url-recorder.desktop\n";
}

RecordingHandler::~RecordingHandler() {
  std::ofstream(mimeapps_) << before_;
}

std::string RecordingHandler::received() const {
  return fileText(record_);
}

}  // namespace kelvo::testing
