#include "platform/bundle_info.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include <kelvo_version.hpp>

#include "base/json_text.hpp"

namespace kelvo::platform {
namespace {

namespace json = boost::json;

constexpr std::uintmax_t kMaxInfoBytes = 1024 * 1024;

// The top-level object of a JSON file; empty when the file is missing,
// oversized, not JSON or not an object.
json::object readObject(const std::filesystem::path& file) {
  if (file.empty()) return {};
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return {};
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxInfoBytes) return {};
  std::ifstream in(file, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return {};
  auto parsed = base::readJson(text);
  if (!parsed || !parsed->is_object()) return {};
  return std::move(parsed->get_object());
}

}  // namespace

BundleInfo::BundleInfo(const std::filesystem::path& infoFile,
                       const std::filesystem::path& overrideFile)
    : entries_(readObject(infoFile)) {
  for (auto& member : readObject(overrideFile)) {
    entries_.insert_or_assign(member.key(), std::move(member.value()));
  }
}

const BundleInfo& BundleInfo::main() {
  static const BundleInfo info = [] {
    // kOverrideVariable views a literal, so data() is terminated.
    const char* overrideFile = std::getenv(kOverrideVariable.data());
    return BundleInfo(defaultInfoFile(), overrideFile != nullptr ? overrideFile : "");
  }();
  return info;
}

std::filesystem::path BundleInfo::defaultInfoFile() {
  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return executable.parent_path() / kInfoFileName;
}

std::optional<boost::json::value> BundleInfo::value(std::string_view key) const {
  if (const json::value* found = entries_.if_contains(key)) return *found;
  return std::nullopt;
}

std::optional<std::string> BundleInfo::string(std::string_view key) const {
  const json::value* found = entries_.if_contains(key);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return std::string(found->get_string());
}

std::string BundleInfo::shortVersion() const {
  auto version = string(kShortVersionKey);
  return version && !version->empty() ? *version : std::string(kAppVersion);
}

std::string BundleInfo::reportedVersion() const {
  return string(kShortVersionKey).value_or("0.0.0");
}

std::optional<std::string> BundleInfo::updatePublicKey() const {
  return string(kUpdatePublicKeyKey);
}

bool BundleInfo::isUpdateConfigured() const {
  const auto key = updatePublicKey();
  return key && !key->empty();
}

}  // namespace kelvo::platform
