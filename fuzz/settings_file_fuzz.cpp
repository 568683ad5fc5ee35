// Settings files through the store's reader, and back through its writer. Nothing may crash,
// hang or leak, and no data may be lost: after one write, a store reading the rewritten file
// gives every key the value the first store gave it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "base/json_text.hpp"
#include "platform/settings_store.hpp"

using namespace kelvo::platform;
namespace fs = std::filesystem;

namespace {

const fs::path& folder() {
  static const fs::path path = [] {
    auto made = fs::temp_directory_path() / ("kelvo-settings-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(made);
    return made;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path file = folder() / "defaults.json";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // The keys the file names, when it is JSON at all.
  std::vector<std::string> keys;
  if (auto document =
          kelvo::base::readJson(std::string_view(reinterpret_cast<const char*>(data), size));
      document && document->is_object()) {
    for (const auto& member : document->get_object()) keys.emplace_back(member.key());
  }
  {
    SettingsStore store(file);
    for (const auto& key : keys) {
      (void)store.getBool(key);
      (void)store.getString(key);
      (void)store.getInteger(key);
      (void)store.getDouble(key);
      (void)store.getArray(key);
      (void)store.getData(key);
    }
    std::vector<std::optional<SettingsValue>> before;
    for (const auto& key : keys) before.push_back(store.get(key));
    if (store.setBool("dev.kelvo.fuzz", true)) {
      SettingsStore reread(file);
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == "dev.kelvo.fuzz") continue;
        if (reread.get(keys[i]) != before[i]) std::abort();
      }
    }
  }
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder(), ignored)) fs::remove(entry, ignored);
  return 0;
}
