#include "platform/desktop_entries.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kelvo::platform {
namespace fs = std::filesystem;
namespace {

// Entry files larger than this are not desktop entries worth reading.
constexpr std::uintmax_t kMaxEntryBytes = 256 * 1024;

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) {
             return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return lower(x) == lower(y);
         });
}

}  // namespace

std::vector<std::string> DesktopEntryIndex::commandWords(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  bool inWord = false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (c == '\\' && quoted && i + 1 < command.size()) {
      word += command[++i];
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::string DesktopEntryIndex::commandProgram(std::string_view command) {
  const std::vector<std::string> words = commandWords(command);
  std::size_t index = 0;
  if (index < words.size() && fs::path(words[index]).filename() == "env") {
    ++index;
    while (index < words.size() && words[index].find('=') != std::string::npos) ++index;
  }
  return index < words.size() ? words[index] : std::string();
}

namespace {

// The file name of the program a command line starts.
std::string programName(std::string_view command) {
  return fs::path(DesktopEntryIndex::commandProgram(command)).filename().string();
}

}  // namespace

std::optional<DesktopEntry> DesktopEntryIndex::parse(std::string_view text, std::string id) {
  DesktopEntry entry;
  entry.id = std::move(id);
  bool inMainGroup = false;
  bool application = false;
  std::string exec;
  std::string tryExec;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const auto line = trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const auto key = trim(line.substr(0, equals));
    const auto value = trim(line.substr(equals + 1));
    if (key == "Type") {
      application = value == "Application";
    } else if (key == "Name") {
      entry.name = value;
    } else if (key == "StartupWMClass") {
      entry.startupWMClass = value;
    } else if (key == "Exec") {
      exec = value;
    } else if (key == "TryExec") {
      tryExec = value;
    } else if (key == "Hidden" && value == "true") {
      return std::nullopt;  // the entry counts as deleted
    }
  }
  if (!application) return std::nullopt;
  entry.executable = programName(exec);
  if (entry.executable.empty()) entry.executable = programName(tryExec);
  return entry;
}

DesktopEntryIndex DesktopEntryIndex::load(const std::vector<fs::path>& dataDirs) {
  DesktopEntryIndex index;
  for (const auto& dir : dataDirs) {
    const fs::path applications = dir / "applications";
    std::error_code ec;
    fs::recursive_directory_iterator it(applications, fs::directory_options::skip_permission_denied,
                                        ec);
    if (ec) continue;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const auto& file = it->path();
      if (file.extension() != ".desktop" || !it->is_regular_file(ec)) continue;
      if (it->file_size(ec) > kMaxEntryBytes || ec) continue;
      // The id is the path below "applications" with "/" turned into "-".
      std::string id = file.lexically_relative(applications).replace_extension().string();
      std::replace(id.begin(), id.end(), '/', '-');
      if (index.entries_.contains(id)) continue;
      std::ifstream in(file, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      if (auto entry = parse(text.str(), id)) index.entries_.emplace(id, std::move(*entry));
    }
  }
  return index;
}

std::vector<fs::path> DesktopEntryIndex::dataDirsFromEnvironment() {
  std::vector<fs::path> dirs;
  auto addList = [&dirs](const char* value, const char* fallback) {
    std::string list = value != nullptr && *value != '\0' ? value : fallback;
    std::size_t start = 0;
    while (start <= list.size()) {
      auto end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      fs::path dir = list.substr(start, end - start);
      if (dir.is_absolute()) dirs.push_back(dir);
      start = end + 1;
    }
  };
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && fs::path(dataHome).is_absolute()) {
    dirs.emplace_back(dataHome);
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    dirs.push_back(fs::path(home) / ".local/share");
  }
  addList(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share");
  return dirs;
}

const DesktopEntry* DesktopEntryIndex::byId(std::string_view id) const {
  const auto found = entries_.find(id);
  return found == entries_.end() ? nullptr : &found->second;
}

const DesktopEntry* DesktopEntryIndex::match(const WindowIdentity& window) const {
  if (window.gtkApplicationId) {
    if (const auto* entry = byId(*window.gtkApplicationId)) return entry;
  }
  const std::optional<std::string>* classes[] = {&window.classInstance, &window.className};
  for (const auto* wmClass : classes) {
    if (!*wmClass || (*wmClass)->empty()) continue;
    for (const auto& [id, entry] : entries_) {
      if (entry.startupWMClass == **wmClass) return &entry;
    }
  }
  for (const auto* wmClass : classes) {
    if (!*wmClass || (*wmClass)->empty()) continue;
    for (const auto& [id, entry] : entries_) {
      if (equalsIgnoringCase(id, **wmClass)) return &entry;
    }
  }
  if (window.executable && !window.executable->empty()) {
    for (const auto& [id, entry] : entries_) {
      if (entry.executable == *window.executable) return &entry;
    }
  }
  return nullptr;
}

std::optional<std::string> DesktopEntryIndex::bundleId(const WindowIdentity& window) const {
  if (const auto* entry = match(window)) return entry->id;
  if (window.className && !window.className->empty()) return window.className;
  if (window.executable && !window.executable->empty()) return window.executable;
  return std::nullopt;
}

}  // namespace kelvo::platform
