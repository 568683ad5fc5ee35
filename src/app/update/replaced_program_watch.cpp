#include "app/update/replaced_program_watch.hpp"

#include <ranges>
#include <vector>

#include "app/update/app_location.hpp"
#include "app/update/app_mover.hpp"
#include "platform/own_program.hpp"

namespace kelvo {

namespace fs = std::filesystem;

ReplacedProgramWatch::ReplacedProgramWatch(Services services)
    : services_(std::move(services)),
      timer_(services_.clock, services_.main),
      alive_(std::make_shared<ReplacedProgramWatch*>(this)) {}

ReplacedProgramWatch::~ReplacedProgramWatch() {
  alive_.reset();
}

std::filesystem::path ReplacedProgramWatch::Program::toStart() const {
  std::error_code error;
  if (filePath.empty() || std::filesystem::exists(path, error)) return path;
  return filePath;
}

ReplacedProgramWatch::Program ReplacedProgramWatch::thisProgram(std::string_view argv0,
                                                                std::string_view searchPath) {
  return startedFrom(argv0, searchPath, platform::OwnProgram::runningPath(),
                     base::fileIdentity("/proc/self/exe"));
}

ReplacedProgramWatch::Program ReplacedProgramWatch::startedFrom(
    std::string_view argv0, std::string_view searchPath, const fs::path& runningPath,
    std::optional<base::FileIdentity> runningFile) {
  std::vector<fs::path> candidates;
  std::error_code error;
  if (argv0.find('/') != std::string_view::npos) {
    candidates.push_back(fs::absolute(fs::path(argv0), error).lexically_normal());
  } else if (!argv0.empty()) {
    for (const auto folder : std::views::split(searchPath, ':')) {
      const fs::path path(std::string_view(folder.begin(), folder.end()));
      if (path.is_absolute()) candidates.push_back(path / argv0);
    }
  }
  for (const auto& candidate : candidates) {
    if (runningFile && base::fileIdentity(candidate) == runningFile) {
      return Program{candidate, runningFile, runningPath};
    }
  }
  return Program{runningPath, runningFile, runningPath};
}

void ReplacedProgramWatch::start() {
  if (std::exchange(started_, true)) return;
  look();
  schedule(nextLook());
}

std::chrono::seconds ReplacedProgramWatch::nextLook() const {
  return missing_ && !removedTold_ ? kRemovalRecheck : kInterval;
}

void ReplacedProgramWatch::schedule(std::chrono::seconds after) {
  std::weak_ptr<ReplacedProgramWatch*> weak = alive_;
  timer_.asyncWait(after, [weak](boost::system::error_code ec) {
    auto self = weak.lock();
    if (ec || !self) return;
    (*self)->look();
    (*self)->schedule((*self)->nextLook());
  });
}

std::optional<std::string> ReplacedProgramWatch::versionNow(const fs::path& path) {
  std::error_code error;
  const auto file = fs::canonical(path, error);
  if (!error) {
    if (auto version = AppMover::installedVersion(file)) return version;
  }
  return AppMover::installedVersion(path);
}

void ReplacedProgramWatch::lookForRemoval() {
  // The first look without a file may fall between an installer's removal and its placing.
  if (!std::exchange(missing_, true) || std::exchange(removedTold_, true)) return;
  if (services_.removed) services_.removed();
}

void ReplacedProgramWatch::look() {
  const Program& running = services_.running;
  if (running.path.empty() || !running.file) return;
  const auto names = [](const fs::path& path) {
    std::error_code error;
    return !path.empty() && fs::status(path, error).type() != fs::file_type::not_found;
  };
  // The path started from while it names a file (a link pointed at another version is an
  // update), else the file it named at start (the owner's link gone, the program still there).
  const fs::path& watched = names(running.path) ? running.path : running.filePath;
  if (!names(watched)) {
    lookForRemoval();
    return;
  }
  missing_ = false;
  // The same file, or one that cannot be read.
  const auto now = base::fileIdentity(watched);
  if (!now || *now == *running.file) return;
  const auto version = versionNow(watched);
  if (!version || AppLocation::compareVersions(*version, services_.runningVersion) <= 0) return;
  if (!told_.empty() && AppLocation::compareVersions(*version, told_) <= 0) return;
  told_ = *version;
  if (services_.laterVersion) services_.laterVersion(*version);
}

}  // namespace kelvo
