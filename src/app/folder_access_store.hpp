#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/settings_store.hpp"

namespace kelvo {

// The folders file requests may touch, as the owner stored them.
//
// Each is a data item under "dev.kelvo.fileRoots" holding a folder bookmark: on this system the
// folder's absolute path as UTF-8 bytes. This program never writes the list.
class FolderAccessStore {
 public:
  static constexpr std::string_view kRootsKey = "dev.kelvo.fileRoots";

  // The folders in stored order, each resolved (symbolic links followed). No value, or a value
  // that is not entirely an array of data items, gives none; a bookmark that does not resolve to
  // an existing folder is left out.
  static std::vector<std::filesystem::path> roots(const platform::SettingsStore& settings);

  // The folder a bookmark names, resolved; nothing when it names no existing folder.
  static std::optional<std::filesystem::path> resolve(std::string_view bookmark);
};

}  // namespace kelvo
