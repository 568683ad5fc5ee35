#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kelvo {

// What the top-level boxes of an MP4 file tell of its index ('moov').
enum class Mp4Index {
  present,  // a whole 'moov' box is there
  missing,  // the file starts as an MP4 and ends (or is cut off) without one; also an empty file
  unknown,  // not an MP4 this program writes, a malformed box, too many boxes or a read error
};

// Reads the top-level box headers of the regular file open as `fd`, at most kMaxTopLevelBoxes of
// them. Box sizes are checked against the file's size before any is followed, so a size read
// from the file never leads past its end.
inline constexpr int kMaxTopLevelBoxes = 64;
Mp4Index readMp4Index(int fd);

// Removes the recordings of `folder` that a program ended without closing (kill, power cut) left
// without an index: files named as this program names recordings (RecordingPlan::isFileName),
// regular files reached without following a link, whose index is missing. Such a file is not
// repaired: the encoder's parameter sets and the frame times are kept only in the index. Call it
// before any recording starts, so no file of this program is open. The names of the removed
// files; an error on one file skips it.
std::vector<std::string> removeUnfinishedRecordings(const std::filesystem::path& folder);

}  // namespace kelvo
