#include "recording/recording_policy.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

#include "base/posix_file.hpp"
#include "base/text.hpp"
#include "platform/localization.hpp"
#include "platform/settings_store.hpp"
#include "protocol/json_coding.hpp"

namespace kelvo {

std::string recordingModeTitle(RecordingMode mode) {
  switch (mode) {
    case RecordingMode::off:
      return L("recording.mode.off");
    case RecordingMode::local:
      return L("recording.mode.local");
    case RecordingMode::share:
      return L("recording.mode.share");
  }
  return {};
}

RecordingMode RecordingSettings::mode() const {
  const auto raw = store_.getString(kModeKey);
  if (!raw) return RecordingMode::off;
  return json::fromRawValue<RecordingMode>(*raw).value_or(RecordingMode::off);
}

void RecordingSettings::setMode(RecordingMode mode) {
  store_.setString(kModeKey, std::string(json::rawValue(mode)));
}

int RecordingSettings::retentionDays() const {
  const auto stored = store_.getInteger(kRetentionKey).value_or(0);
  for (const int choice : kRetentionChoices) {
    if (stored == choice) return choice;
  }
  return kDefaultRetentionDays;
}

void RecordingSettings::setRetentionDays(int days) {
  store_.setInteger(kRetentionKey, days);
}

std::filesystem::path RecordingSettings::videosFolder(std::string_view userDirs,
                                                      const std::filesystem::path& home) {
  // Lines look like: XDG_VIDEOS_DIR="$HOME/Videos" (or an absolute path); the last one counts.
  std::optional<std::filesystem::path> videos;
  std::size_t start = 0;
  while (start <= userDirs.size()) {
    const auto end = std::min(userDirs.find('\n', start), userDirs.size());
    std::string_view line = userDirs.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    constexpr std::string_view kKey = "XDG_VIDEOS_DIR=";
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    if (line.size() < 2 || line.front() != '"') continue;
    const auto close = line.find('"', 1);
    if (close == std::string_view::npos) continue;
    std::string_view value = line.substr(1, close - 1);
    constexpr std::string_view kHome = "$HOME";
    if (value.starts_with(kHome) && (value.size() == kHome.size() || value[kHome.size()] == '/')) {
      value.remove_prefix(kHome.size());
      while (value.starts_with('/')) value.remove_prefix(1);
      videos = value.empty() ? home : home / std::string(value);
    } else if (value.starts_with('/')) {
      videos = std::filesystem::path(std::string(value));
    }
  }
  return videos.value_or(home / "Videos");
}

std::optional<std::filesystem::path> RecordingSettings::defaultFolder() {
  const auto home = base::homeFolder();
  if (!home) return std::nullopt;
  std::filesystem::path config = *home / ".config";
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') config = xdg;
  std::string userDirs;
  if (std::ifstream file(config / "user-dirs.dirs"); file) {
    userDirs.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return videosFolder(userDirs, *home) / "Kelvo";
}

namespace RecordingPlan {

Size size(std::int64_t widthPoints, std::int64_t heightPoints) {
  const double scale =
      heightPoints <= kMaxHeight ? 1.0 : static_cast<double>(kMaxHeight) / heightPoints;
  const auto even = [scale](std::int64_t side) {
    const auto value =
        2 * static_cast<std::int64_t>(std::floor(scale * static_cast<double>(side) * 0.5));
    return std::max<std::int64_t>(value, 2);
  };
  return {even(widthPoints), even(heightPoints)};
}

std::int64_t bitRate(std::int64_t width, std::int64_t height) {
  const double rate = static_cast<double>(width * height) * 8.0 * 0.1;
  return std::max<std::int64_t>(static_cast<std::int64_t>(rate), 500000);
}

std::string fileName(std::chrono::system_clock::time_point startedAt,
                     std::string_view platformName) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(startedAt);
  std::tm local{};
  localtime_r(&seconds, &local);
  char date[64];
  std::strftime(date, sizeof date, "%Y-%m-%d at %H.%M.%S", &local);

  // The name comes from the service: a NUL would cut the path short and other control
  // characters have no place in a file name.
  const std::string valid = base::validUtf8(platformName);
  std::string name;
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto byte = static_cast<unsigned char>(valid[i]);
    const bool c0 = byte < 0x20 || byte == 0x7f;
    // U+0080 to U+009F: 0xC2 and a second byte up to 0x9F.
    const bool c1 =
        byte == 0xc2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9f;
    if (c1) ++i;
    name += c0 || c1 ? ' ' : valid[i];
  }
  std::replace(name.begin(), name.end(), '/', '-');
  std::replace(name.begin(), name.end(), ':', '-');
  name = base::trimWhitespaceAndNewlines(name);
  std::string result = "Kelvo " + std::string(date);
  if (!name.empty()) {
    const std::string dash = " \u2014 ";
    const std::size_t room = kMaxFileNameBytes - result.size() - dash.size() - kClashSuffixBytes -
                             std::string_view(".mp4").size();
    std::string kept;
    for (const auto& character : base::graphemeChunks(base::prefixGraphemes(name, 60), 1)) {
      if (kept.size() + character.size() > room) break;
      kept += character;
    }
    result += dash + kept;
  }
  return result + ".mp4";
}

bool isFileName(std::string_view name) {
  constexpr std::string_view prefix = "Kelvo ";
  constexpr std::string_view stamp = "0000-00-00 at 00.00.00";  // 0: any digit
  constexpr std::string_view extension = ".mp4";
  if (!name.starts_with(prefix) || !name.ends_with(extension)) return false;
  name.remove_prefix(prefix.size());
  if (name.size() < stamp.size() + extension.size()) return false;
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (stamp[i] == '0' ? !digit : name[i] != stamp[i]) return false;
  }
  name.remove_prefix(stamp.size());
  name.remove_suffix(extension.size());
  // A platform's name (which may end in a clash suffix of its own), or a clash suffix alone.
  constexpr std::string_view dash = " \u2014 ";
  if (name.starts_with(dash)) return name.size() > dash.size();
  if (name.empty()) return true;
  if (!name.starts_with(" (") || !name.ends_with(')') || name.size() == 3) return false;
  name = name.substr(2, name.size() - 3);
  return std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace RecordingPlan

RecordingShareDecision recordingShareDecision(RecordingMode mode,
                                              const std::vector<AgentScope>& scopes,
                                              std::optional<bool> shareRecordings) {
  if (mode != RecordingMode::share) return RecordingShareDecision::keepLocal;
  if (std::find(scopes.begin(), scopes.end(), AgentScope::record) == scopes.end()) {
    return RecordingShareDecision::keepLocal;
  }
  if (!shareRecordings) return RecordingShareDecision::ask;
  return *shareRecordings ? RecordingShareDecision::upload : RecordingShareDecision::keepLocal;
}

RecordingUploadOutcome RecordingUploadOutcome::classify(int status,
                                                        const std::optional<std::string>& code) {
  if (status >= 200 && status <= 299) return done();
  switch (status) {
    case 400:
    case 401:
    case 403:
    case 404:
    case 409:
    case 413:
      return keepLocal(code ? *code : "http_" + std::to_string(status));
    default:
      break;
  }
  if (status == 503 && code == "recordings_unavailable") return keepLocal(*code);
  return retry();
}

}  // namespace kelvo
