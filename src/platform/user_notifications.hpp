#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kelvo::platform {

// Notifications shown to the owner by the desktop's notification server. Main thread only.
class UserNotifications {
 public:
  // A button of a notification: `key` is reported when the owner presses it.
  struct Action {
    std::string key;
    std::string label;
  };
  using Answered = std::function<void(bool granted)>;
  using Invoked = std::function<void(const std::string& key)>;

  virtual ~UserNotifications() = default;

  // Whether notifications may be shown now (a notification server answers). Asked before every
  // notification; never blocks: `answered` is called once on the main thread (possibly before
  // this returns).
  virtual void requestAuthorization(Answered answered) = 0;
  // Shows one notification at once with `title` and `body`; `id` is fresh for each. `actions`
  // are offered where the server can show them; when the owner presses one, `invoked` gets its
  // key, once, on the main thread. A failure is not reported.
  virtual void post(const std::string& id, const std::string& title, const std::string& body,
                    std::vector<Action> actions = {}, Invoked invoked = {}) = 0;
};

}  // namespace kelvo::platform
