#include "app/update/replaced_program_watch.hpp"

#include "app/update/app_location.hpp"
#include "app/update/app_mover.hpp"
#include "platform/own_program.hpp"

namespace kelvo {

ReplacedProgramWatch::ReplacedProgramWatch(Services services)
    : services_(std::move(services)),
      timer_(services_.clock, services_.main),
      alive_(std::make_shared<ReplacedProgramWatch*>(this)) {}

ReplacedProgramWatch::~ReplacedProgramWatch() {
  alive_.reset();
}

ReplacedProgramWatch::Program ReplacedProgramWatch::thisProgram() {
  return Program{platform::OwnProgram::runningPath(), base::fileIdentity("/proc/self/exe")};
}

void ReplacedProgramWatch::start() {
  if (std::exchange(started_, true)) return;
  look();
  schedule();
}

void ReplacedProgramWatch::schedule() {
  std::weak_ptr<ReplacedProgramWatch*> weak = alive_;
  timer_.asyncWait(kInterval, [weak](boost::system::error_code ec) {
    auto self = weak.lock();
    if (ec || !self) return;
    (*self)->look();
    (*self)->schedule();
  });
}

void ReplacedProgramWatch::look() {
  const Program& running = services_.running;
  if (running.path.empty() || !running.file) return;
  // The same file, or none yet (an installer between removing one and placing the other).
  const auto now = base::fileIdentity(running.path);
  if (!now || *now == *running.file) return;
  const auto version = AppMover::installedVersion(running.path);
  if (!version || AppLocation::compareVersions(*version, services_.runningVersion) <= 0) return;
  if (!told_.empty() && AppLocation::compareVersions(*version, told_) <= 0) return;
  told_ = *version;
  if (services_.laterVersion) services_.laterVersion(*version);
}

}  // namespace kelvo
