#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/agent_state.hpp"
#include "platform/settings_store.hpp"
#include "platform/sim/sim_desktop_permissions.hpp"
#include "platform/sim/sim_login_session.hpp"
#include "platform/virtual_clock.hpp"
#include "support/temp_dir.hpp"
#include "ui/interface_services.hpp"
#include "ui/recording_controls.hpp"

namespace kelvo::testing {

// The one QApplication of the test binary, offscreen unless a platform is named; a suite of tests
// on the real desktop makes its own first.
inline QApplication& qtApp() {
  if (auto* running = qobject_cast<QApplication*>(QCoreApplication::instance())) return *running;
  static int argc = 1;
  static char name[] = "kelvo_ui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// The views over an AgentState on the simulated login session, virtual time, a settings file in
// a private folder and recording choices kept in it; the actions the views take are recorded.
// `Base` is the test's base: another makes the application (QtAppSuite on the real desktop).
template <class Base = ::testing::Test>
class UiTestOn : public Base {
 protected:
  UiTestOn() {
    qtApp();
    settings = std::make_unique<platform::SettingsStore>(root / "defaults.json");
    state = std::make_unique<AgentState>(AgentState::Services{
        *settings, session, time.wall(), time.continuous(), io.get_executor()});
    recordingSettings = std::make_unique<RecordingSettings>(*settings, root / "Recordings");
    recordingState =
        std::make_unique<RecordingState>(*recordingSettings, RecordingState::SideEffects{});
    recording = std::make_unique<RecordingControls>(*recordingState, [this] { ++foldersShown; });
    services = std::make_unique<InterfaceServices>(InterfaceServices{
        .state = *state,
        .recording = *recording,
        .permissions = [this] { return permissions; },
        .requestAccessibility = [this] { ++accessibilityRequests; },
        .requestScreenRecording = {},
        .openWindow = [this](const std::string& id) { opened.push_back(id); },
        .openUrl = [this](const std::string& url) { urls.push_back(url); },
        .consoleURL = "https://console.example",
        .appVersion = "1.2.3",
        .reconnectNow = [this] { ++reconnects; },
        .relink = {},
        .unlockKeyring = [this] { ++unlocks; },
        .setAgentPaused =
            [this](const std::string& ref, bool paused) {
              agentPauses.push_back(ref + (paused ? ":pause" : ":resume"));
            },
        .shareRecordings =
            [this](const std::string& id, bool share, std::function<void()> finished) {
              state->setShareRecordings(share, id);
              finished();
            },
        .quit = [this] { ++quits; },
        .pausingFromInterface = {},
        .now = [this] { return time.wall().now(); },
    });
  }
  ~UiTestOn() override {
    services.reset();
    recording.reset();
    recordingState.reset();
    state.reset();
  }

  // The views read the permissions from `desktop` (counted in `permissionReads`) and follow its
  // change signal; the owner's request for accessibility is granted there.
  void follow(platform::SimDesktopPermissions& desktop) {
    services->permissions = [this, &desktop] {
      ++permissionReads;
      const auto access = desktop.current();
      return Permissions{.accessibility = access.accessibility,
                         .screenRecording = access.screenRecording};
    };
    services->permissionsChanged = &desktop.changed();
    services->requestAccessibility = [&desktop] { desktop.requestAccessibility(); };
  }

  // Runs what the views posted to the event loop (deferred rebuilds, deletions).
  static void settle() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

  ActivityEntry entry(std::string summary, std::optional<ActivityKind> kind,
                      base::WallTime at = {}) {
    static int next = 0;
    ActivityEntry e;
    e.id = "00000000-0000-0000-0000-" + std::to_string(100000000000 + ++next);
    e.at = at;
    e.platformName = "Acme";
    e.summary = std::move(summary);
    e.kind = kind;
    return e;
  }

  static ComputerAgent agent(std::string ref, std::string name,
                             std::optional<std::string> task = std::nullopt,
                             std::optional<std::string> connection = std::nullopt) {
    return ComputerAgent{std::move(ref), std::move(name), std::move(task), std::move(connection)};
  }

  // The visible texts of the labels named `name` under `root`, in layout (creation) order.
  static std::vector<std::string> texts(const QWidget& widget, const char* name) {
    std::vector<std::string> out;
    for (auto* label : widget.findChildren<QLabel*>(QString::fromLatin1(name))) {
      if (label->isVisibleTo(&widget)) out.push_back(label->text().toStdString());
    }
    return out;
  }
  // Counts the widgets made (or moved) under a parent while it lives.
  struct WidgetsMade : QObject {
    WidgetsMade() { qApp->installEventFilter(this); }
    ~WidgetsMade() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::ChildAdded &&
          static_cast<QChildEvent*>(event)->child()->isWidgetType()) {
        ++count;
      }
      return QObject::eventFilter(watched, event);
    }
    int count = 0;
  };

  template <class W = QPushButton>
  static W* find(const QWidget& widget, const char* name) {
    return widget.findChild<W*>(QString::fromLatin1(name));
  }

  TempDir dir{"kelvo-ui"};
  const std::filesystem::path root = dir.path();
  boost::asio::io_context io;
  platform::VirtualTime time;
  platform::SimLoginSession session;
  std::unique_ptr<platform::SettingsStore> settings;
  std::unique_ptr<AgentState> state;
  std::unique_ptr<RecordingSettings> recordingSettings;
  std::unique_ptr<RecordingState> recordingState;
  std::unique_ptr<RecordingControls> recording;
  std::unique_ptr<InterfaceServices> services;
  Permissions permissions{.accessibility = true, .screenRecording = true};
  std::vector<std::string> opened, urls, agentPauses;
  int reconnects = 0, unlocks = 0, quits = 0, foldersShown = 0, accessibilityRequests = 0,
      permissionReads = 0;
};

using UiTest = UiTestOn<>;

}  // namespace kelvo::testing
