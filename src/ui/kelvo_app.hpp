#pragma once

#include <QPointer>
#include <QRect>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "app/agent_application.hpp"
#include "app/diagnostics_model.hpp"
#include "app/working_indicator.hpp"
#include "ui/diagnostics_window.hpp"
#include "ui/interface_services.hpp"
#include "ui/recording_controls.hpp"

class QMenu;
class QAction;

namespace kelvo {

class OwnWindowRegistration;
class PostedInputFilter;
class TrayPanel;
class TrayPresence;

// The application's presence on the desktop: the tray icon with its menu (or the main window
// when the desktop has no tray), the four windows, and the quit path every way of ending the
// program goes through.
// Not a QObject: moc cannot read the platform headers this one includes.
class KelvoApp final {
 public:
  // The window scenes by identifier.
  static constexpr const char* kConsent = "consent";
  static constexpr const char* kWelcome = "welcome";
  static constexpr const char* kMain = "main";
  static constexpr const char* kDiagnostics = "diagnostics";

  explicit KelvoApp(AgentApplication::Services services);
  ~KelvoApp();
  KelvoApp(const KelvoApp&) = delete;
  KelvoApp& operator=(const KelvoApp&) = delete;

  AgentApplication& application() { return *application_; }
  // What the tray panel and the windows read and drive.
  InterfaceServices& interfaceServices() { return *interface_; }
  // The tray panel, built on first use.
  TrayPanel& trayPanel();

  // Builds the tray icon with its menu and the four windows, once; later calls do nothing.
  // Fonts, icons and widgets take tens of milliseconds, so the program builds them in a turn of
  // the main loop after the start sequence: the connection to the service does not wait for
  // them. Opening a window or acting as the owner before then builds them at once.
  void buildInterface();

  // Opens (or raises) the window with this identifier.
  void openWindow(const std::string& id);

  // What a later start of the program handed over: link addresses begin links; a start without
  // one is the owner asking for the program, whose main window comes to the front with the
  // focus (also when it was closed or minimised). A start by what this program started for an
  // agent is nobody asking and never reaches this.
  void receiveHandOver(const std::vector<std::string>& urls);

  // Called once a quit has begun (later starts must not be handed to this program any more).
  void onQuitBegun(std::function<void()> begun) { quitBegun_ = std::move(begun); }

  // Does what the owner would do in a window, for the simulated desktop's control pipe:
  // "consent allow", "consent deny", "consent switch <scope> on|off". False for other lines.
  bool actAsOwner(std::string_view command);

  // Quit, the termination signals and the session's end all come here: the application ends at
  // once, or once the open recording is finished (at most AppDelegate::kRecordingQuitWait, and
  // at once when asked again meanwhile).
  void requestQuit();

 private:
  // Shows the window without taking the focus from the application in front.
  void showInBackground(const std::string& id);
  void buildWindows();
  // Tells the shared state whether the consent window shows a link offer now.
  void tellOfferOnShow();
  void buildTray();
  // The icon in the tray there is now.
  void showTrayIcon();
  // A tray came or went: the icon comes with it, and the main window serves without one.
  void trayChanged(bool present);
  // Where the tray panel opens: under the icon where the tray tells where it is, else at the
  // owner's click on it (`clickedAt`, read as the click came), else where the icon last was.
  QRect panelAnchor(std::optional<QPoint> clickedAt);
  // Opens the welcome window. On a desktop without a tray the main window waits for it at start:
  // it opens first where the screen has room for both, else once the welcome window has closed,
  // so that it never lies under it.
  void openWelcome();
  // The welcome window has been opened by itself 1 s after start, or not: then the main window
  // waits no longer.
  void welcomeChecked();
  void showWaitingMain();
  // Before a window's first show: clear of the program's other windows that show.
  void placeFirstShow(const std::string& id);
  void refreshTray();
  void finishQuit();

  std::unique_ptr<OwnWindowRegistration> ownWindows_;
  std::unique_ptr<PostedInputFilter> postedInput_;
  std::unique_ptr<AgentApplication> application_;
  std::unique_ptr<RecordingControls> recordingControls_;
  std::unique_ptr<InterfaceServices> interface_;
  std::unique_ptr<TrayPanel> panel_;
  std::unique_ptr<WorkingIndicatorController> workingIndicator_;
  std::unique_ptr<DiagnosticsModel> diagnostics_;
  DiagnosticsWindow::Addresses diagnosticsAddresses_;
  std::map<std::string, QPointer<QWidget>> windows_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<TrayPresence> trayPresence_;
  QRect iconPlace_;  // where the tray last said the icon was
  // The main window waits to open on a desktop without a tray: the welcome window comes first
  // (see openWelcome).
  bool mainWaits_ = false;
  std::set<std::string> shownOnce_;  // the windows placed for their first show
  std::unique_ptr<QMenu> menu_;
  bool interfaceBuilt_ = false;
  bool hasTray_ = false;  // the desktop had a tray when the windows were built
  QAction* statusLine_ = nullptr;
  QAction* pauseAction_ = nullptr;
  bool terminating_ = false;  // the quit was answered: the loop ends
  std::function<void()> quitBegun_;
  platform::Workspace* workspace_ = nullptr;
  // What the consent window tells the owner's keys by.
  platform::Clock* monotonic_ = nullptr;
  std::vector<boost::signals2::scoped_connection> connections_;
};

}  // namespace kelvo
