#include "platform/linux/kernel/linux_system_info.hpp"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include <limits.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "base/posix_file.hpp"

namespace kelvo::platform {
namespace {

// Files this reads are a few lines long; a bigger one is not the file we mean.
constexpr std::streamsize kMaxFileBytes = 64 * 1024;

std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(static_cast<std::size_t>(kMaxFileBytes) + 1, '\0');
  in.read(text.data(), kMaxFileBytes + 1);
  if (in.bad() || in.gcount() > kMaxFileBytes) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The value part of one assignment line, quotes and escapes resolved, white
// space around unquoted text dropped.
std::string assignedValue(std::string_view raw) {
  std::string value;
  std::size_t kept = 0;  // length of `value` that trailing blanks may not cut
  std::size_t i = 0;
  while (i < raw.size() && isBlank(raw[i])) ++i;
  while (i < raw.size()) {
    const char c = raw[i++];
    if (c == '\'') {
      while (i < raw.size() && raw[i] != '\'') value += raw[i++];
      ++i;  // the closing quote, when there is one
      kept = value.size();
    } else if (c == '"') {
      while (i < raw.size() && raw[i] != '"') {
        char inner = raw[i++];
        if (inner == '\\' && i < raw.size()) {
          const char next = raw[i];
          if (next == '"' || next == '\\' || next == '`' || next == '$') {
            inner = next;
            ++i;
          }
        }
        value += inner;
      }
      ++i;
      kept = value.size();
    } else if (c == '\\' && i < raw.size()) {
      value += raw[i++];
      kept = value.size();
    } else {
      value += c;
      if (!isBlank(c) && c != '\r') kept = value.size();
    }
  }
  value.resize(kept);
  return value;
}

std::optional<std::uint64_t> multiplied(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

std::optional<std::string> hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
  return std::string(name);
}

}  // namespace

std::optional<std::string> environmentFileValue(std::string_view text, std::string_view key) {
  std::optional<std::string> result;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || trimBlanks(line.substr(0, equals)) != key) continue;
    result = assignedValue(line.substr(equals + 1));
  }
  return result;
}

std::optional<OsVersion> parseKernelRelease(std::string_view release) {
  std::uint32_t parts[3] = {};
  const char* at = release.data();
  const char* const end = release.data() + release.size();
  for (int i = 0; i < 3; ++i) {
    const auto [next, error] = std::from_chars(at, end, parts[i]);
    if (error == std::errc::result_out_of_range) return std::nullopt;
    if (error != std::errc{}) {
      if (i == 0) return std::nullopt;
      break;  // "6.8-rc1": the missing parts stay 0
    }
    at = next;
    // Another part only when a dot is followed by a digit.
    if (i == 2 || at == end || *at != '.' || at + 1 == end || *(at + 1) < '0' || *(at + 1) > '9') {
      break;
    }
    ++at;
  }
  return OsVersion{parts[0], parts[1], parts[2]};
}

LinuxSystemInfo::LinuxSystemInfo(LinuxSystemInfoOptions options) : options_(std::move(options)) {}

std::optional<std::string> LinuxSystemInfo::computerName() const {
  if (const auto text = readSmallFile(options_.machineInfo)) {
    auto pretty = environmentFileValue(*text, "PRETTY_HOSTNAME");
    if (pretty && !pretty->empty()) return pretty;
  }
  return hostName();
}

std::optional<OsVersion> LinuxSystemInfo::osVersion() const {
  utsname names{};
  if (::uname(&names) != 0) return std::nullopt;
  return parseKernelRelease(names.release);
}

std::optional<std::uint64_t> LinuxSystemInfo::residentMemoryBytes() const {
  const auto text = readSmallFile(options_.statm);
  if (!text) return std::nullopt;
  // "size resident shared text lib data dt", in pages.
  const char* at = text->data();
  const char* const end = text->data() + text->size();
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  auto parsed = std::from_chars(at, end, size);
  if (parsed.ec != std::errc{} || parsed.ptr == end || *parsed.ptr != ' ') return std::nullopt;
  parsed = std::from_chars(parsed.ptr + 1, end, resident);
  if (parsed.ec != std::errc{}) return std::nullopt;
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return std::nullopt;
  return multiplied(resident, static_cast<std::uint64_t>(pageSize));
}

std::optional<std::uint64_t> LinuxSystemInfo::homeVolumeAvailableBytes() const {
  const std::filesystem::path folder =
      options_.home.empty() ? base::homeFolder().value_or(std::filesystem::path()) : options_.home;
  if (folder.empty()) return std::nullopt;
  struct statvfs volume {};
  if (::statvfs(folder.c_str(), &volume) != 0) return std::nullopt;
  const std::uint64_t blockSize = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
  return multiplied(volume.f_bavail, blockSize);
}

}  // namespace kelvo::platform
