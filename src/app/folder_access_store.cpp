#include "app/folder_access_store.hpp"

#include <system_error>

namespace kelvo {

std::optional<std::filesystem::path> FolderAccessStore::resolve(std::string_view bookmark) {
  if (bookmark.empty() || bookmark.find('\0') != std::string_view::npos) return std::nullopt;
  const std::filesystem::path path(bookmark);
  if (!path.is_absolute()) return std::nullopt;
  std::error_code error;
  auto resolved = std::filesystem::canonical(path, error);
  if (error || !std::filesystem::is_directory(resolved, error) || error) return std::nullopt;
  return resolved;
}

std::vector<std::filesystem::path> FolderAccessStore::roots(
    const platform::SettingsStore& settings) {
  const auto stored = settings.getArray(kRootsKey);
  if (!stored) return {};
  for (const auto& item : *stored) {
    if (item.as<platform::SettingsData>() == nullptr) return {};
  }
  std::vector<std::filesystem::path> folders;
  for (const auto& item : *stored) {
    if (auto folder = resolve(item.as<platform::SettingsData>()->bytes)) {
      folders.push_back(std::move(*folder));
    }
  }
  return folders;
}

}  // namespace kelvo
