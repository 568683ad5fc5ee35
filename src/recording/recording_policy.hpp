#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/agent_scope.hpp"
#include "protocol/heartbeat.hpp"
#include "recording/open_recordings.hpp"
#include "recording/session_recording.hpp"

namespace kelvo {

namespace platform {
class SettingsStore;
}

// The owner's recording mode: "off", "local" (kept on this computer) or "share" (also uploaded
// for connections that consented). The heartbeat reports the same raw values.
using RecordingMode = RecordingEnum;

// The localised label of a mode.
std::string recordingModeTitle(RecordingMode mode);

// The persisted recording settings. Any thread (the store synchronises itself).
class RecordingSettings {
 public:
  static constexpr std::string_view kModeKey = "kelvo.recording.mode";
  static constexpr std::string_view kRetentionKey = "kelvo.recording.retentionDays";
  static constexpr std::array<int, 5> kRetentionChoices{1, 3, 7, 14, 30};
  static constexpr int kDefaultRetentionDays = 7;

  RecordingSettings(platform::SettingsStore& store, std::filesystem::path folder)
      : store_(store), folder_(std::move(folder)) {}

  // A missing or unrecognised value (compared exactly) reads as off.
  RecordingMode mode() const;
  void setMode(RecordingMode mode);
  // A value outside kRetentionChoices reads as kDefaultRetentionDays; writing is unchecked.
  int retentionDays() const;
  void setRetentionDays(int days);

  // Where recordings are kept; created by whoever writes into it.
  const std::filesystem::path& folder() const { return folder_; }

  // The user's videos folder ($XDG_CONFIG_HOME/user-dirs.dirs "XDG_VIDEOS_DIR", else
  // $HOME/Videos) with "Kelvo" appended; none without a home folder.
  static std::optional<std::filesystem::path> defaultFolder();
  // The same, read from the given user-dirs file contents and home folder.
  static std::filesystem::path videosFolder(std::string_view userDirs,
                                            const std::filesystem::path& home);

 private:
  platform::SettingsStore& store_;
  std::filesystem::path folder_;
};

// The fixed plan of a recording.
namespace RecordingPlan {

inline constexpr int kFramesPerSecond = 8;
inline constexpr int kMaxHeight = 1440;
inline constexpr std::chrono::seconds kIdleTimeout{10};
inline constexpr std::chrono::seconds kResumeWindow{60};
inline constexpr double kMaxSegmentSeconds = 1800.0;
inline constexpr int kKeyFrameInterval = 80;

struct Size {
  std::int64_t width = 0;
  std::int64_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The capture size of a screen: at most kMaxHeight high, both sides even and at least 2.
Size size(std::int64_t widthPoints, std::int64_t heightPoints);
// The average bit rate in bits per second: 0.8 bit per pixel and frame, at least 500000.
std::int64_t bitRate(std::int64_t width, std::int64_t height);
// The longest file name the usual file systems take, in bytes, and the room a name keeps for the
// " (2)" … " (999)" that tells apart files started in the same second (createNewFile()).
inline constexpr std::size_t kMaxFileNameBytes = 255;
inline constexpr std::size_t kClashSuffixBytes = 6;

// "Kelvo 2024-03-05 at 14.07.09 — Platform.mp4" in the local time zone; no suffix for an empty
// platform name. Control characters in the platform name become spaces; the name is cut, at a
// character's end, to 60 characters and so that the file name with a clash suffix fits
// kMaxFileNameBytes. Not unique.
std::string fileName(std::chrono::system_clock::time_point startedAt,
                     std::string_view platformName);
// Whether `name` is one fileName() makes, with or without a clash suffix: "Kelvo ", a date and
// time in its pattern, then ".mp4", " (2).mp4" and the like, or " — ", a name and ".mp4".
bool isFileName(std::string_view name);

}  // namespace RecordingPlan

// The recording files ("Kelvo *.mp4", not hidden) directly in `folder` created before
// now - days. A creation time that cannot be read counts as now. Empty when the folder cannot be
// listed.
std::vector<std::filesystem::path> expiredRecordings(const std::filesystem::path& folder,
                                                     int olderThanDays,
                                                     std::chrono::system_clock::time_point now);
// A file's creation time: its birth time where the file system keeps one, else its last
// modification; none when neither can be read.
std::optional<std::chrono::system_clock::time_point> fileCreationTime(
    const std::filesystem::path& file);

// Deletes the recordings of the settings' folder older than the retention period, except those
// a program is writing (locked); tells the recordings cut short from the files this program
// noted as open.
class RecordingFolderRetention final : public RecordingRetention {
 public:
  RecordingFolderRetention(const RecordingSettings& settings, OpenRecordings& openFiles)
      : settings_(settings), openFiles_(openFiles) {}
  int purge(std::chrono::system_clock::time_point now) override;
  std::vector<std::string> cutShort() override;
  void keepFolderPrivate() override;

 private:
  const RecordingSettings& settings_;
  OpenRecordings& openFiles_;
};

enum class RecordingShareDecision { keepLocal, ask, upload };

// What to do with a finished recording of a connection with these scopes and this consent.
RecordingShareDecision recordingShareDecision(RecordingMode mode,
                                              const std::vector<AgentScope>& scopes,
                                              std::optional<bool> shareRecordings);

// The result of one upload attempt.
struct RecordingUploadOutcome {
  enum class Kind { keepLocal, done, retry };
  Kind kind = Kind::retry;
  std::string reason;  // keepLocal only

  static RecordingUploadOutcome done() { return {Kind::done, {}}; }
  static RecordingUploadOutcome retry() { return {Kind::retry, {}}; }
  static RecordingUploadOutcome keepLocal(std::string reason) {
    return {Kind::keepLocal, std::move(reason)};
  }
  // What an HTTP status (0: no answer) with the answer's error code means.
  static RecordingUploadOutcome classify(int status, const std::optional<std::string>& code);
  friend bool operator==(const RecordingUploadOutcome&, const RecordingUploadOutcome&) = default;
};

}  // namespace kelvo
