#include "platform/own_program.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <kelvo_install_paths.hpp>
#include <unistd.h>

#include "platform/desktop_entries.hpp"

namespace kelvo::platform {

namespace fs = std::filesystem;

namespace {

// A character that may continue a file name past kProgramName ("KelvoAgent-build" is another
// name; "KelvoAgent'" and "KelvoAgent %u" end one).
bool continuesName(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

// Whether `text` names a file called `name`: the name, not part of a longer one, at the start of
// the text or after a path separator, a quote, a blank or "=".
bool namesFile(std::string_view text, std::string_view name) {
  for (auto at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const bool starts =
        at == 0 || std::string_view("/'\" \t\n=").find(text[at - 1]) != std::string_view::npos;
    const std::size_t end = at + name.size();
    if (starts && (end == text.size() || !continuesName(text[end]))) return true;
  }
  return false;
}

}  // namespace

OwnProgram::OwnProgram(std::vector<fs::path> programs, std::string searchPath)
    : searchPath_(std::move(searchPath)) {
  for (const auto& program : programs) {
    if (program.empty()) continue;
    programs_.push_back(program.string());
    std::error_code error;
    const auto resolved = fs::canonical(program, error);
    if (!error && resolved != program) programs_.push_back(resolved.string());
    if (auto file = base::fileIdentity(program)) files_.push_back(*file);
  }
}

fs::path OwnProgram::runningPath() {
  std::error_code error;
  std::string running = fs::read_symlink("/proc/self/exe", error).string();
  if (running.ends_with(kReplacedMark)) running.resize(running.size() - kReplacedMark.size());
  return running;
}

OwnProgram OwnProgram::current() {
  const char* path = std::getenv("PATH");
  // /proc/self/exe stands for the running file even once its path names another.
  return OwnProgram({runningPath(), "/proc/self/exe", kInstalledProgram, kPackagedProgram},
                    path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
}

bool OwnProgram::names(std::string_view text) const {
  if (namesFile(text, kProgramName)) return true;
  return std::any_of(programs_.begin(), programs_.end(), [text](const std::string& program) {
    return program.starts_with('/') && text.find(program) != std::string_view::npos;
  });
}

std::optional<fs::path> OwnProgram::resolve(const std::string& program) const {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) return fs::path(program);
  std::size_t start = 0;
  while (start <= searchPath_.size()) {
    auto end = searchPath_.find(':', start);
    if (end == std::string::npos) end = searchPath_.size();
    const fs::path folder = searchPath_.substr(start, end - start);
    start = end + 1;
    if (!folder.is_absolute()) continue;
    const fs::path candidate = folder / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

bool OwnProgram::startedBy(std::string_view exec) const {
  for (const auto& word : DesktopEntryIndex::commandWords(exec)) {
    if (names(word)) return true;
  }
  const auto program = resolve(DesktopEntryIndex::commandProgram(exec));
  if (!program) return false;
  const auto file = base::fileIdentity(*program);
  if (file && std::find(files_.begin(), files_.end(), *file) != files_.end()) return true;
  std::error_code error;
  const auto resolved = fs::canonical(*program, error);
  if (!error && names(resolved.string())) return true;
  // A script that starts it: the build's launcher, an owner's own.
  if (error || !fs::is_regular_file(resolved, error) ||
      fs::file_size(resolved, error) > kMaxScriptBytes || error) {
    return false;
  }
  std::ifstream in(resolved, std::ios::binary);
  std::string text(kMaxScriptBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(kMaxScriptBytes));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text.starts_with("#!") && names(text);
}

}  // namespace kelvo::platform
