#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "platform/accessibility.hpp"
#include "platform/applications.hpp"
#include "platform/desktop_permissions.hpp"
#include "platform/hot_key.hpp"
#include "platform/input_events.hpp"
#include "platform/login_session.hpp"
#include "platform/network_path.hpp"
#include "platform/pasteboard.hpp"
#include "platform/pointer.hpp"
#include "platform/power_assertion.hpp"
#include "platform/press_targets.hpp"
#include "platform/screen_grabber.hpp"
#include "platform/screens.hpp"
#include "platform/secret_store.hpp"
#include "platform/system_info.hpp"
#include "platform/user_notifications.hpp"
#include "platform/workspace.hpp"

namespace kelvo::platform {

// Which desktop the program runs against: the real one, or the scriptable
// simulated one that black-box tests use to produce states a real desktop can't.
// `linux_`: `linux` is a predefined macro under GNU dialects.
enum class BackendKind { linux_, sim };

std::string_view backendName(BackendKind kind);

struct BackendChoice {
  BackendKind kind = BackendKind::linux_;
  std::optional<std::string> scenarioPath;  // sim only
};

// Reads the choice from the command line ("--backend=linux|sim",
// "--scenario=PATH") and, failing that, from KELVO_BACKEND and
// KELVO_SIM_SCENARIO. Without a choice: linux when DISPLAY is set. An unknown
// backend name, a scenario for the linux backend, or no display for linux is an
// error with a message for the user.
using GetEnv = std::function<const char*(const char*)>;
Expected<BackendChoice, std::string> chooseBackend(const std::vector<std::string>& args,
                                                   const GetEnv& getEnv);

// The platform services of one backend. Later services join this interface as
// the parts of the program that need them are built.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual BackendKind kind() const = 0;
  // The first call is made on the main thread, after the application object; the store's
  // calls may then come from any thread, and its change signal comes on the main thread.
  virtual SecretStore& secretStore() = 0;
  // The graphical login session (screen lock, front session, sleep and wake).
  // The first call is made on the main thread, after the application object.
  virtual LoginSession& loginSession() = 0;
  // Computer name, system version, memory and disk figures.
  virtual SystemInfo& systemInfo() = 0;
  // The attached screens. The first call is made on the main thread, after
  // the application object.
  virtual Screens& screens() = 0;
  // The clipboard. The first call is made on the main thread, after the
  // application object.
  virtual Pasteboard& pasteboard() = 0;
  // The global pause hot key. The first call is made on the main thread, after
  // the application object.
  virtual PauseHotKey& pauseHotKey() = 0;
  // Keeping the computer awake. The first call is made on the main thread.
  virtual PowerManagement& powerManagement() = 0;
  // Whether the network can be used.
  virtual NetworkPathMonitor& networkPathMonitor() = 0;
  // Accessibility and screen-recording access. The first call is made on the main thread, after
  // the application object.
  virtual DesktopPermissions& permissions() = 0;
  // Running applications and their windows; callable on any thread.
  virtual Workspace& workspace() = 0;
  // Pictures of the screens. Used by one serial executor at a time, never the main thread's
  // event loop: a grab blocks while the display answers.
  virtual ScreenGrabber& screenGrabber() = 0;
  // A grabber of its own for a long capture on another thread (a recording); none where the
  // backend has no second one.
  virtual std::unique_ptr<ScreenGrabber> newScreenGrabber() { return nullptr; }
  // The accessibility API. Its calls block; never call it on the main thread.
  virtual Accessibility& accessibility() = 0;
  // The mouse pointer's location. Any thread.
  virtual Pointer& pointer() = 0;
  // Synthesised pointer, wheel and keyboard events. Any thread.
  virtual InputEvents& inputEvents() = 0;
  // Where presses go, read on the connection inputEvents() posts on (so a hold of it lets those
  // events through). Any thread.
  virtual PressTargets& pressTargets() = 0;
  // Gives back what synthesised input borrowed from the desktop (keys bound for typing) when
  // the program ends without destroying its services. Any thread.
  virtual void releaseBorrowedInput() {}
  // Installed applications, launching and activating them, opening addresses. Main thread.
  virtual Applications& applications() = 0;
  // Notifications to the owner. Main thread.
  virtual UserNotifications& userNotifications() = 0;
};

}  // namespace kelvo::platform
