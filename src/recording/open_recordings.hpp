#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

namespace kelvo {

namespace platform {
class SettingsStore;
}

// The recording files this program is writing, kept in the settings from their creation until
// their close, so that the next start can tell which ones an unexpected end (a kill, a crash, a
// power cut, a disk that filled up) cut short. Only files this program wrote are ever named, so
// the owner's own files and other programs' are never judged. Any thread.
class OpenRecordings {
 public:
  // An array of the files' absolute paths (UTF-8; a path that is not is not kept).
  static constexpr std::string_view kKey = "kelvo.recording.openFiles";

  explicit OpenRecordings(platform::SettingsStore& settings) : settings_(settings) {}

  void opened(const std::filesystem::path& file);
  void closed(const std::filesystem::path& file);

  // The files the last run left open that are recordings of `folder` (directly in it, with a
  // recording's name), are still there, are not being written (locked), and end short of a
  // completed file's end: each is named by one call only, as the list is then emptied. Reads the
  // files and changes none. Call before any recording starts.
  std::vector<std::filesystem::path> takeCutShort(const std::filesystem::path& folder);

 private:
  std::vector<std::filesystem::path> load() const;
  void save(const std::vector<std::filesystem::path>& files);

  platform::SettingsStore& settings_;
  std::mutex mutex_;
};

// Whether the MP4 file open as `fd` ends as a completed fragmented recording does: with the index
// of its fragments ('mfra'), which the 'mfro' box at the very end locates. A file cut short ends
// in a fragment, or in part of one.
bool endsComplete(int fd);

}  // namespace kelvo
