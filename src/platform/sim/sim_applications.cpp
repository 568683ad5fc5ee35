#include "platform/sim/sim_applications.hpp"

#include <algorithm>
#include <stdexcept>

namespace kelvo::platform {

void SimApplications::install(ApplicationEntry entry,
                              std::optional<RunningApplication> launchesAs) {
  if (entry.path.empty()) entry.path = std::string(kFolder) + "/" + entry.id + ".desktop";
  std::lock_guard lock(mutex_);
  installed_.push_back({std::move(entry), std::move(launchesAs)});
}

void SimApplications::setComesToFront(bool comesToFront) {
  std::lock_guard lock(mutex_);
  comesToFront_ = comesToFront;
}

void SimApplications::setLaunchFails(bool fails) {
  std::lock_guard lock(mutex_);
  launchFails_ = fails;
}

std::vector<std::string> SimApplications::launched() const {
  std::lock_guard lock(mutex_);
  return launched_;
}

std::vector<std::int32_t> SimApplications::activated() const {
  std::lock_guard lock(mutex_);
  return activated_;
}

std::vector<std::string> SimApplications::openedUrls() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::optional<ApplicationEntry> SimApplications::entry(std::string_view id) {
  std::lock_guard lock(mutex_);
  for (const auto& app : installed_) {
    if (app.entry.id == id) return app.entry;
  }
  return std::nullopt;
}

std::optional<ApplicationEntry> SimApplications::entryAt(const std::string& path) {
  std::lock_guard lock(mutex_);
  for (const auto& app : installed_) {
    if (app.entry.path == path) return app.entry;
  }
  return std::nullopt;
}

void SimApplications::launch(const ApplicationEntry& entry) {
  std::optional<RunningApplication> starts;
  bool toFront = false;
  {
    std::lock_guard lock(mutex_);
    if (launchFails_) throw std::runtime_error("launch failed");
    launched_.push_back(entry.id);
    for (const auto& app : installed_) {
      if (app.entry.id == entry.id) starts = app.launchesAs;
    }
    toFront = comesToFront_;
  }
  if (!starts) return;
  auto apps = workspace_.runningApplications();
  if (std::none_of(apps.begin(), apps.end(), [&](const auto& a) { return a.pid == starts->pid; })) {
    apps.push_back(*starts);
    workspace_.setApplications(std::move(apps));
  }
  if (toFront) workspace_.activate(starts->pid);
}

bool SimApplications::activate(std::int32_t pid) {
  bool toFront = false;
  {
    std::lock_guard lock(mutex_);
    activated_.push_back(pid);
    toFront = comesToFront_;
  }
  if (!workspace_.application(pid)) return false;
  if (toFront) workspace_.activate(pid);
  return true;
}

bool SimApplications::openUrl(const std::string& url) {
  std::lock_guard lock(mutex_);
  opened_.push_back(url);
  return true;
}

}  // namespace kelvo::platform
