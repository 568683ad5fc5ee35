#include "support/accessible_control.hpp"

#include <functional>

namespace kelvo::testing {
namespace {

struct Found {
  platform::AxElement element;
  base::Point centre;
};

// Walks the tree for the first match, or (`all`) every one; called inside the API's exclusive
// run.
std::vector<Found> findAll(platform::Accessibility& api, pid_t pid, const std::string& title,
                           const std::string& role, bool all) {
  std::vector<Found> found;
  std::function<void(const platform::AxElement&, int)> walk = [&](const auto& element, int depth) {
    if ((!all && !found.empty()) || depth > 40) return;
    const auto info = api.describe(element);
    if (!info) return;
    if (info->role == role && info->title == title && info->enabled.value_or(false) &&
        info->frame && info->frame->size.width > 0 && info->frame->size.height > 0) {
      found.push_back(
          Found{element, base::Point{info->frame->origin.x + info->frame->size.width / 2,
                                     info->frame->origin.y + info->frame->size.height / 2}});
      return;
    }
    if (const auto children = api.children(element)) {
      for (const auto& child : *children) walk(child, depth + 1);
    }
  };
  if (const auto application = api.applicationElement(pid)) walk(application, 0);
  return found;
}

std::optional<Found> find(platform::Accessibility& api, pid_t pid, const std::string& title,
                          const std::string& role) {
  auto found = findAll(api, pid, title, role, false);
  if (found.empty()) return std::nullopt;
  return found.front();
}

}  // namespace

std::optional<base::Point> controlCentre(platform::Accessibility& api, pid_t pid,
                                         const std::string& title, const std::string& role) {
  std::optional<base::Point> centre;
  api.runExclusive([&] {
    if (const auto found = find(api, pid, title, role)) centre = found->centre;
  });
  return centre;
}

std::vector<base::Point> controlCentres(platform::Accessibility& api, pid_t pid,
                                        const std::string& title, const std::string& role) {
  std::vector<base::Point> centres;
  api.runExclusive([&] {
    for (const auto& found : findAll(api, pid, title, role, true)) centres.push_back(found.centre);
  });
  return centres;
}

bool pressControl(platform::Accessibility& api, pid_t pid, const std::string& title,
                  const std::string& role) {
  bool pressed = false;
  api.runExclusive([&] {
    if (const auto found = find(api, pid, title, role)) {
      pressed = static_cast<bool>(api.performAction(found->element, "AXPress"));
    }
  });
  return pressed;
}

}  // namespace kelvo::testing
