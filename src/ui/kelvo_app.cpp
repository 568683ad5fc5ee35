#include "ui/kelvo_app.hpp"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QScreen>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/agent_status.hpp"
#include "base/posix_file.hpp"
#include "desktop/system_permissions.hpp"
#include "platform/localization.hpp"
#include "ui/agent_cursor_view.hpp"
#include "ui/consent_window.hpp"
#include "ui/diagnostics_window.hpp"
#include "ui/kelvo_style.hpp"
#include "ui/main_window_scene.hpp"
#include "ui/menu_bar_icon.hpp"
#include "ui/own_window_registration.hpp"
#include "ui/owner_controls.hpp"
#include "ui/posted_input_filter.hpp"
#include "ui/screen_placement.hpp"
#include "ui/tray_panel.hpp"
#include "ui/tray_presence.hpp"
#include "ui/visibility_watch.hpp"
#include "ui/welcome_window.hpp"
#include "ui/window_stacking.hpp"
#include "ui/working_indicator_view.hpp"

namespace kelvo {

namespace {

QString qt(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

KelvoApp::KelvoApp(AgentApplication::Services services) {
  // Before any window: every text and ground of the standard widgets too is the style's.
  KelvoStyle::installPalette();
  services.replyToTerminate = [this](bool terminate) {
    if (terminate) finishQuit();
  };
  services.requestQuit = [this] { requestQuit(); };
  auto openUrl = services.openUrl;
  services.makeCursorPanel = AgentCursorView::factory(services.backend.workspace());
  services.openWelcome = [this] { openWelcome(); };
  auto& wall = services.clocks.wall;
  auto& monotonic = services.clocks.monotonic;
  const platform::Executor main = services.main;
  const std::string gateway = AgentRuntime::gatewayURL(services.bundle);
  auto& backend = services.backend;
  workspace_ = &backend.workspace();
  askFramesOf(workspace_, services.agentInput);
  monotonic_ = &monotonic;
  // Every window of the program, from the first: known to the guards by its id, and deaf to the
  // presses and keys the program posts for agents.
  ownWindows_ = std::make_unique<OwnWindowRegistration>(backend.workspace());
  if (services.agentInput != nullptr) {
    postedInput_ = std::make_unique<PostedInputFilter>(*services.agentInput);
  }
  const std::string console = AgentRuntime::consoleURL(services.bundle);
  const std::string version = services.bundle.reportedVersion();
  application_ = std::make_unique<AgentApplication>(std::move(services));
  auto& app = *application_;
  recordingControls_ = std::make_unique<RecordingControls>(
      app.recordingState(), [openUrl, folder = app.recordingSettings().folder()] {
        base::makePrivateFolders(folder);  // as the recorder makes it
        if (openUrl)
          openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string()))
                      .toString()
                      .toStdString());
      });
  interface_ = std::make_unique<InterfaceServices>(InterfaceServices{
      .state = app.state(),
      .recording = *recordingControls_,
      .queue = &app.queueCoordinator(),
      .permissions = [&app] { return app.permissions(); },
      .permissionsChanged = &backend.permissions().changed(),
      .requestAccessibility =
          [&backend] { SystemPermissions(backend.permissions()).requestAccessibility(); },
      .requestScreenRecording =
          [&backend] { SystemPermissions(backend.permissions()).requestScreenRecording(); },
      .openWindow = [this](const std::string& id) { openWindow(id); },
      .openUrl = openUrl,
      .consoleURL = console,
      .appVersion = version,
      .reconnectNow = [&app] { app.runtime().reconnectNow(); },
      .relink = [&app] { app.runtime().relink(); },
      .unlockKeyring = [&app] { app.runtime().unlockKeyring(); },
      .updater = &app.updater(),
      .setAgentPaused = [&app](const std::string& ref,
                               bool paused) { app.runtime().setAgentPaused(ref, paused); },
      // On asks the owner (and tells the service), off withdraws the consent with the service.
      .shareRecordings =
          [&app](const std::string& id, bool share, std::function<void()> finished) {
            app.recordingSharing().switchTo(id, share, std::move(finished));
          },
      .quit = [this] { requestQuit(); },
      .restart = [&app] { app.restart(); },
      .pausingFromInterface = [&app] { app.terminalReport().pauseCause(L("terminal.menu")); },
      .notice = app.settingsNotice(),
      .workspace = &backend.workspace(),
      .monotonic = &monotonic,
      .now = [&wall] { return wall.now(); },
  });
  diagnostics_ = std::make_unique<DiagnosticsModel>(
      DiagnosticsModel::Services{.workspace = backend.workspace(),
                                 .hiddenApps = app.runtime().hiddenApps(),
                                 .tree = [&app] { return app.runtime().treeReader(); },
                                 .confirmations = &app.confirmations(),
                                 .monotonic = monotonic,
                                 .main = main,
                                 .permissions = [&app] { return app.permissions(); },
                                 .applications = &backend.applications()});
  diagnosticsAddresses_ = {gateway, app.linkCoordinator().httpBase()};
  // Every link attempt brings the consent window to the front, also the one the program was
  // started with.
  connections_.emplace_back(
      app.linkCoordinator().signals().begun.connect([this] { openWindow(kConsent); }));
  workingIndicator_ = std::make_unique<WorkingIndicatorController>(
      WorkingIndicatorController::Services{app.state(), app.recordingState(), backend.screens(),
                                           WorkingIndicatorView::factory(backend.workspace())});
  workingIndicator_->start();
  // Agents' input waits while the consent window shows the owner an offer (the window's own
  // changes are watched once it is built).
  connections_.emplace_back(
      app.linkCoordinator().signals().changed.connect([this] { tellOfferOnShow(); }));
  application_->welcome().start([this] { welcomeChecked(); });
}

KelvoApp::~KelvoApp() {
  askFramesOf(nullptr);
  connections_.clear();
  workingIndicator_.reset();
  trayPresence_.reset();
  tray_.reset();
  panel_.reset();
  for (auto& [id, window] : windows_) delete window.data();
  diagnostics_.reset();
}

void KelvoApp::buildInterface() {
  if (interfaceBuilt_) return;
  interfaceBuilt_ = true;
  trayPresence_ = std::make_unique<TrayPresence>([this](bool present) { trayChanged(present); });
  hasTray_ = trayPresence_->present();
  buildWindows();
  buildTray();
}

void KelvoApp::buildWindows() {
  windows_[kConsent] = new ConsentWindow(application_->linkCoordinator(), *workspace_, *monotonic_);
  watchVisibility(*windows_[kConsent], [this] { tellOfferOnShow(); });
  windows_[kWelcome] = new WelcomeWindow(*interface_, [this] {
    application_->welcome().markSeen();
    showWaitingMain();
  });
  // Without a tray the main window is the only way in: it carries what the tray offers.
  windows_[kMain] = new MainWindowScene(*interface_, !hasTray_);
  windows_[kDiagnostics] = new DiagnosticsWindow(*interface_, *diagnostics_, diagnosticsAddresses_);
}

void KelvoApp::tellOfferOnShow() {
  auto found = windows_.find(kConsent);
  const auto* consent =
      found != windows_.end() ? static_cast<const ConsentWindow*>(found->second.data()) : nullptr;
  application_->state().setOnShow(AgentState::OwnerQuestion::linkOffer,
                                  consent != nullptr && consent->showsOffer());
}

void KelvoApp::openWindow(const std::string& id) {
  buildInterface();
  auto found = windows_.find(id);
  if (found == windows_.end() || !found->second) return;
  QWidget* window = found->second;
  if (id == kMain) mainWaits_ = false;
  placeFirstShow(id);
  window->show();
  window->raise();
  // A window that must not take the keyboard from the owner (the consent window) is only raised.
  if (!window->testAttribute(Qt::WA_ShowWithoutActivating)) window->activateWindow();
}

void KelvoApp::receiveHandOver(const std::vector<std::string>& urls) {
  const bool links = std::any_of(urls.begin(), urls.end(), [](const std::string& url) {
    return AppDelegate::linkToken(url).has_value();
  });
  if (links) {
    application_->delegate().open(urls);
    return;
  }
  buildInterface();
  QWidget* window = windows_[kMain].data();
  if (window == nullptr) return;
  mainWaits_ = false;
  window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  // The owner asked for it by starting the program: the window manager is asked as a pager asks,
  // so that its rules against windows taking the focus unasked do not hold it back.
  const auto activate = [this, window] {
    window->raise();
    workspace_->activateWindow(static_cast<std::uint64_t>(window->winId()));
  };
  if (window->isVisible()) {
    activate();
  } else {
    placeFirstShow(kMain);
    window->winId();  // creates the native window, whose events tell when it is mapped
    onceMapped(*window, activate);
    window->show();
  }
}

bool KelvoApp::actAsOwner(std::string_view command) {
  buildInterface();
  constexpr std::string_view kConsentPrefix = "consent ";
  if (!command.starts_with(kConsentPrefix)) {
    QWidget* main = windows_[kMain].data();
    if (main == nullptr) return false;
    return actOnViews(
        command, [this] { trayPanel().showAt(tray_ ? panelAnchor(std::nullopt) : QRect()); },
        trayPanel(), *main);
  }
  auto* consent = static_cast<ConsentWindow*>(windows_[kConsent].data());
  return consent && consent->perform(command.substr(kConsentPrefix.size()));
}

void KelvoApp::showInBackground(const std::string& id) {
  auto found = windows_.find(id);
  if (found == windows_.end() || !found->second) return;
  QWidget* window = found->second;
  // Mapped with a user time of 0, which tells the window manager not to focus it, then put at
  // the bottom of the stack once managed (a window manager places a new window on top even
  // without focus, and a restack asked for before it manages the window is lost).
  // Later openings by the owner activate and raise it as usual.
  window->setAttribute(Qt::WA_ShowWithoutActivating, true);
  placeFirstShow(id);
  window->winId();  // creates the native window, whose events tell when it is mapped
  lowerOnceMapped(*window);
  window->show();
  window->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void KelvoApp::buildTray() {
  auto& state = application_->state();
  menu_ = std::make_unique<QMenu>();
  statusLine_ = menu_->addAction(QString());
  statusLine_->setEnabled(false);
  pauseAction_ = menu_->addAction(QString());
  QObject::connect(pauseAction_, &QAction::triggered, [this, &state] {
    // Resuming gives power back: it is the panel's Resume, under the panel's answer hold, which
    // a menu that opens under the pointer cannot keep.
    if (state.paused()) {
      if (tray_) {
        trayPanel().showAt(panelAnchor(std::nullopt));
      } else {
        openWindow(kMain);
      }
      return;
    }
    application_->terminalReport().pauseCause(L("terminal.menu"));
    state.setPaused(true);
  });
  QObject::connect(menu_->addAction(qt(L("menu.openMain"))), &QAction::triggered,
                   [this] { openWindow(kMain); });
  menu_->addSeparator();
  QObject::connect(menu_->addAction(qt(L("menu.quit"))), &QAction::triggered,
                   [this] { requestQuit(); });

  connections_.emplace_back(state.signals().changed.connect([this] { refreshTray(); }));
  connections_.emplace_back(
      application_->recordingState().changed.connect([this](bool) { refreshTray(); }));

  if (hasTray_) {
    showTrayIcon();
  } else {
    // Without a tray the main window is the only way in. It opens behind the window the owner
    // is using and leaves it the focus: agents may act on that window at once, and would be
    // refused while this program's own window is in front. The welcome window, if it opens by
    // itself, comes first; an owner who has seen it waits for nothing.
    mainWaits_ = true;
    if (application_->welcome().checked() || application_->welcome().seen()) welcomeChecked();
    refreshTray();
  }
}

void KelvoApp::showTrayIcon() {
  tray_ = std::make_unique<QSystemTrayIcon>();
  tray_->setContextMenu(menu_.get());
  // A click opens the panel; the context menu stays for trays that only offer menus.
  QObject::connect(tray_.get(), &QSystemTrayIcon::activated,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason != QSystemTrayIcon::Trigger) return;
                     // Read before the panel is built: the pointer moves on meanwhile.
                     const QPoint clickedAt = QCursor::pos();
                     trayPanel().showAt(panelAnchor(clickedAt));
                   });
  // Shown once it has its icon: a tray icon shown without one is an empty place in the tray.
  refreshTray();
  tray_->show();
}

void KelvoApp::trayChanged(bool present) {
  if (!interfaceBuilt_) return;
  auto* main = dynamic_cast<MainWindowScene*>(windows_[kMain].data());
  // The tray panel holds the live agents and Quit while there is a tray; the main window
  // otherwise.
  if (main != nullptr) main->carryTrayActions(!present);
  if (present) {
    if (!tray_) showTrayIcon();
    return;
  }
  tray_.reset();
  // The main window is the way in again.
  if (main != nullptr && !main->isVisible() && !mainWaits_) showInBackground(kMain);
}

QRect KelvoApp::panelAnchor(std::optional<QPoint> clickedAt) {
  const QRect icon = tray_ ? tray_->geometry() : QRect();
  if (!icon.isEmpty()) return iconPlace_ = icon;
  if (clickedAt) return QRect(*clickedAt, QSize(1, 1));
  return iconPlace_;
}

void KelvoApp::openWelcome() {
  buildInterface();
  QWidget* welcome = windows_[kWelcome].data();
  QWidget* main = windows_[kMain].data();
  if (mainWaits_ && welcome != nullptr && main != nullptr) {
    // Side by side, or one above the other, with room for their frames: the main window opens
    // first, as it does without the welcome window, and the window manager puts the welcome
    // window beside it.
    constexpr int kFrames = 2 * 2 * 16;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
    const QSize welcomeSize = welcome->sizeHint();
    const bool room = welcomeSize.width() + main->width() + kFrames <= area.width() ||
                      welcomeSize.height() + main->height() + kFrames <= area.height();
    if (room) showWaitingMain();
  }
  openWindow(kWelcome);
}

void KelvoApp::welcomeChecked() {
  QWidget* welcome = windows_[kWelcome].data();
  // Else the main window comes once the owner has closed the welcome window.
  if (welcome == nullptr || !welcome->isVisible()) showWaitingMain();
}

void KelvoApp::placeFirstShow(const std::string& id) {
  // The consent window has its own place, centred on top of everything.
  if (id == kConsent || !shownOnce_.insert(id).second) return;
  QWidget* window = windows_[id].data();
  if (window == nullptr || window->isVisible()) return;
  std::vector<const QWidget*> others;
  for (const auto& [otherId, other] : windows_) {
    if (otherId != id && other) others.push_back(other.data());
  }
  placeClearOf(*window, others);
}

void KelvoApp::showWaitingMain() {
  if (std::exchange(mainWaits_, false)) showInBackground(kMain);
}

void KelvoApp::refreshTray() {
  const auto& state = application_->state();
  pauseAction_->setText(qt(L(state.paused() ? "menu.resume" : "menu.pause")));
  // A removed program's pause lasts until it quits.
  pauseAction_->setEnabled(!state.programRemoved());
  const auto status = AgentStatus::current(state, application_->permissions());
  statusLine_->setText(qt(status.title));
  if (!tray_) return;
  tray_->setIcon(
      MenuBarIcon::icon(MenuBarIcon::state(state), application_->recordingState().isRecording()));
  tray_->setToolTip(qt(status.title));
}

TrayPanel& KelvoApp::trayPanel() {
  if (!panel_) panel_ = std::make_unique<TrayPanel>(*interface_);
  return *panel_;
}

void KelvoApp::requestQuit() {
  // A request while the first waits for the recording is answered now by the delegate.
  if (terminating_) return;
  if (quitBegun_) quitBegun_();
  if (application_->delegate().applicationShouldTerminate() == AppDelegate::TerminateReply::now) {
    finishQuit();
  }
}

void KelvoApp::finishQuit() {
  if (std::exchange(terminating_, true)) return;
  application_->delegate().applicationWillTerminate();
  QCoreApplication::quit();
}

}  // namespace kelvo
