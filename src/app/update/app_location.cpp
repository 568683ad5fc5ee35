#include "app/update/app_location.hpp"

#include <kelvo_install_paths.hpp>

namespace kelvo::AppLocation {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The run of digits at the front of `text`, without its leading zeros.
std::string_view digitRun(std::string_view text, std::size_t& consumed) {
  consumed = 0;
  while (consumed < text.size() && isDigit(text[consumed])) ++consumed;
  std::string_view run = text.substr(0, consumed);
  while (run.size() > 1 && run.front() == '0') run.remove_prefix(1);
  return run;
}

// `version` without the commit name a build between releases ends with
// ("0.1.0+20261217062552.g0123456789ab"): it tells builds apart but says
// nothing of their order.
std::string_view withoutCommitName(std::string_view version) {
  const auto plus = version.find('+');
  const auto name = version.rfind(".g");
  if (plus == std::string_view::npos || name == std::string_view::npos || name < plus) {
    return version;
  }
  const auto hash = version.substr(name + 2);
  const bool hex = !hash.empty() && hash.find_first_not_of("0123456789abcdef") == hash.npos;
  return hex ? version.substr(0, name) : version;
}

}  // namespace

std::filesystem::path installedProgramPath() {
  std::error_code error;
  const auto running = std::filesystem::read_symlink("/proc/self/exe", error);
  return installedProgramFor(running, kInstalledProgram, kPackagedProgram);
}

std::filesystem::path installedProgramFor(const std::filesystem::path& running,
                                          const std::filesystem::path& configured,
                                          const std::filesystem::path& packaged) {
  return isMisplaced(running, packaged) ? configured : packaged;
}

bool isMisplaced(const std::filesystem::path& programPath,
                 const std::filesystem::path& installedPath) {
  return programPath.lexically_normal() != installedPath.lexically_normal();
}

std::weak_ordering compareVersions(std::string_view a, std::string_view b) {
  a = withoutCommitName(a);
  b = withoutCommitName(b);
  while (!a.empty() && !b.empty()) {
    if (isDigit(a.front()) && isDigit(b.front())) {
      std::size_t usedA = 0;
      std::size_t usedB = 0;
      const std::string_view runA = digitRun(a, usedA);
      const std::string_view runB = digitRun(b, usedB);
      // Without leading zeros, the longer run is the larger number; no
      // conversion, so no overflow on long runs.
      if (auto order = runA.size() <=> runB.size(); order != 0) return order;
      if (auto order = runA.compare(runB) <=> 0; order != 0) return order;
      a.remove_prefix(usedA);
      b.remove_prefix(usedB);
      continue;
    }
    const auto ca = static_cast<unsigned char>(a.front());
    const auto cb = static_cast<unsigned char>(b.front());
    if (auto order = ca <=> cb; order != 0) return order;
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  return a.size() <=> b.size();
}

Verdict verdict(const std::filesystem::path& programPath,
                const std::filesystem::path& installedPath, std::string_view ourVersion,
                const std::optional<std::string>& installedVersion) {
  if (!isMisplaced(programPath, installedPath)) return Verdict::fine;
  if (!installedVersion) return Verdict::offerMove;
  return compareVersions(*installedVersion, ourVersion) < 0 ? Verdict::offerMove
                                                            : Verdict::openInstalledCopy;
}

}  // namespace kelvo::AppLocation
