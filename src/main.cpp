#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/post.hpp>
#include <unistd.h>

#include "app/command_line.hpp"
#include "app/pause_hand_over.hpp"
#include "app/terminal_report.hpp"
#include "app/update/app_mover.hpp"
#include "backend_factory.hpp"
#include "platform/actor_pool.hpp"
#include "platform/agent_launches.hpp"
#include "platform/bundle_info.hpp"
#include "platform/heap_settings.hpp"
#include "platform/linux/qt/qt_atspi_bridge_guard.hpp"
#include "platform/linux/qt/qt_main_executor.hpp"
#include "platform/localization.hpp"
#include "platform/own_program.hpp"
#include "platform/settings_store.hpp"
#include "platform/sim/sim_backend.hpp"
#include "platform/sim/sim_control.hpp"
#include "platform/system_clocks.hpp"
#include "service/network_context.hpp"
#include "ui/kelvo_app.hpp"
#include "ui/question_panel_window.hpp"
#include "ui/single_instance.hpp"
#include "ui/termination_signals.hpp"

int main(int argc, char** argv) {
  using namespace kelvo;
  platform::boundHeap();
  // A start made by something a running program started for an agent: it may hand over, never
  // take over. The ancestry is asked too, since the marker is easily cleared on the way.
  const bool startedForAgent =
      std::getenv(platform::AgentLaunches::kMarkerVariable) != nullptr ||
      platform::AgentLaunches::process().startedForAgent(static_cast<std::int32_t>(::getppid()));
  // Marks what this program starts for agents; inherited, it would mark the owner's starts too.
  ::unsetenv(platform::AgentLaunches::kMarkerVariable);
  // Started by a restart of the program before it; inherited, it would mark later starts too.
  const bool restarted = std::getenv(PauseHandOver::kRestartVariable) != nullptr;
  ::unsetenv(PauseHandOver::kRestartVariable);
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto commandLine = parseCommandLine(args);
  if (!commandLine) {
    std::fprintf(stderr, "KelvoAgent: %s\n", commandLine.error().c_str());
    return 2;
  }
  if (commandLine->help) {
    std::fputs(helpText().c_str(), stdout);
    return 0;
  }
  if (commandLine->version) {
    std::printf("KelvoAgent %s\n", platform::BundleInfo::main().shortVersion().c_str());
    return 0;
  }
  auto choice = platform::chooseBackend(args, [](const char* name) { return std::getenv(name); });
  if (!choice) {
    std::fprintf(stderr, "KelvoAgent: %s\n", choice.error().c_str());
    return 2;
  }
  // The simulated desktop needs no display; Qt then draws off screen.
  const char* display = std::getenv("DISPLAY");
  if (choice->kind == platform::BackendKind::sim && (display == nullptr || *display == '\0')) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }

  platform::QtMainLoop::useOwnEventDispatcher();
  QApplication qtApp(argc, argv);
  platform::guardQtAtspiBridge();
  QApplication::setApplicationName("KelvoAgent");
  QApplication::setQuitOnLastWindowClosed(false);

  // The one link address this start acts on, handed over or kept for the start sequence.
  std::vector<std::string> urls;
  if (commandLine->linkAddress) urls.push_back(*commandLine->linkAddress);
  SingleInstance instance(platform::SettingsStore::defaultPath().string(),
                          platform::BundleInfo::main().shortVersion());
  instance.startedForAgent(
      [](pid_t pid) { return platform::AgentLaunches::process().startedForAgent(pid); });
  if (startedForAgent) instance.startForAgent();
  // A start of a later version takes over only when that version is installed: at the path this
  // program runs from (installed over it) or at the installed location.
  instance.installedNames([programs = std::vector{
                               platform::OwnProgram::runningPath(),
                               AppMover::installedProgramToCheck([](const char* name) {
                                 return std::getenv(name);
                               }).value_or(std::filesystem::path())}](const std::string& version) {
    return std::any_of(programs.begin(), programs.end(), [&](const auto& program) {
      const auto installed = program.empty() ? std::nullopt : AppMover::installedVersion(program);
      return installed && AppLocation::compareVersions(*installed, version) == 0;
    });
  });
  switch (instance.claim(urls)) {
    case SingleInstance::Role::handedOver:
      return 0;
    case SingleInstance::Role::refused:
      std::fprintf(stderr, "KelvoAgent: %s\n", instance.problem().c_str());
      return 1;
    case SingleInstance::Role::running:
      if (!instance.problem().empty()) {
        std::fprintf(stderr, "KelvoAgent: %s\n", instance.problem().c_str());
      }
      break;
  }
  // Read once this start is the program: a program it took over has written its last by now.
  auto& settings = platform::SettingsStore::standard();
  // Only the program that runs moves an unreadable settings file: a start that hands over must
  // leave the running program's file alone.
  auto unreadableSettings = settings.keepUnreadableAside();

  // Platform services hold Qt objects: create them after the application object and destroy
  // them before it.
  auto backend = makeBackend(*choice);
  if (!backend) {
    std::fprintf(stderr, "KelvoAgent: %s\n", backend.error().c_str());
    return 2;
  }
  platform::QtMainLoop mainLoop;
  platform::ActorPool actors(2);
  // Changes made in one turn of the loop (a burst of activity entries) share one write of the
  // settings file, made after that turn on a thread of its own so that the loop never waits for
  // the disk; the last one is flushed below, before the process ends.
  settings.coalesceWrites([loop = mainLoop.executor(),
                           writer = actors.makeSerialExecutor()](std::function<void()> write) {
    boost::asio::post(loop, [writer, write = std::move(write)]() mutable {
      boost::asio::post(writer, std::move(write));
    });
  });
  platform::SystemClocks clocks;
  NetworkContext network;
  int exitCode = 0;
  {
    const bool real = (*backend)->kind() == platform::BackendKind::linux_;
    // What this program does on the desktop for agents, so its windows know the owner's hand.
    platform::AgentInputRecord agentInput(clocks.monotonic());
    // Questions to the owner: drawn on the real desktop, answered through the control pipe on
    // the simulated one.
    std::unique_ptr<platform::QuestionPanels> drawnPanels;
    platform::QuestionPanels* panels = nullptr;
    if (auto* sim = dynamic_cast<platform::SimBackend*>(backend->get())) {
      panels = &sim->questionPanels();
    } else {
      drawnPanels = std::make_unique<QtQuestionPanels>((*backend)->workspace(), clocks.monotonic());
      panels = drawnPanels.get();
    }
    KelvoApp app(AgentApplication::Services{
        .backend = **backend,
        .settings = settings,
        .bundle = platform::BundleInfo::main(),
        .clocks = clocks.clocks(),
        .main = mainLoop.executor(),
        .makeSerialExecutor = [&actors] { return actors.makeSerialExecutor(); },
        .network = network,
        .questionPanels = *panels,
        .openUrl =
            [real](const std::string& url) {
              if (real) QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
            },
        .installedProgram =
            AppMover::installedProgramToCheck([](const char* name) { return std::getenv(name); }),
        .terminal = standardErrorOutput(),
        .verbose = commandLine->verbose,
        .agentInput = &agentInput,
        .unreadableSettings = std::move(unreadableSettings),
        .runningProgram = ReplacedProgramWatch::thisProgram(
            argv[0] != nullptr ? argv[0] : "",
            std::getenv("PATH") != nullptr ? std::getenv("PATH") : ""),
        .succeedsProgram = restarted || instance.succeeds(),
    });
    auto& report = app.application().terminalReport();
    report.started(platform::BundleInfo::main().shortVersion(),
                   platform::backendName((*backend)->kind()), settings.path().string());
    auto& delegate = app.application().delegate();
    // An address that arrives before the start sequence waits for it; a later one replaces it.
    delegate.open(urls);
    instance.onReceived([&app, &report](SingleInstance::HandOver received) {
      // Something an agent started: nothing is brought forward or shown, not even a link offer.
      if (received.fromAgentLaunch) {
        report.line(L("terminal.agentStartIgnored"));
        return;
      }
      app.receiveHandOver(received.urls);
    });
    instance.onTakeOver([&app, &report](const std::string& version) {
      report.line(L("terminal.takenOver", version));
      app.requestQuit();
    });
    app.onQuitBegun([&instance] { instance.endHandOvers(); });
    TerminationSignals termination([&app] { app.requestQuit(); });

    std::unique_ptr<platform::SimControl> control;
    if (auto* sim = dynamic_cast<platform::SimBackend*>(backend->get())) {
      if (const char* path = std::getenv("KELVO_SIM_CONTROL"); path && *path) {
        auto opened =
            platform::SimControl::open(path, *sim, mainLoop.executor(),
                                       [&app](const std::string& line) { app.actAsOwner(line); });
        if (!opened) {
          std::fprintf(stderr, "KelvoAgent: %s\n", opened.error().c_str());
          return 2;
        }
        control = std::move(*opened);
      }
    }
    delegate.applicationDidFinishLaunching();
    // These run after the start sequence, which the line above queued: the tray and the windows
    // are built while the connection to the service is being made.
    boost::asio::post(mainLoop.executor(), [&report] { report.startSequenceDone(); });
    boost::asio::post(mainLoop.executor(), [&app] { app.buildInterface(); });
    exitCode = QApplication::exec();
    report.quitting();
    instance.leave();

    // Everything worth keeping is already stored (secrets are written as they change, an open
    // recording was finished before the loop ended, unless it was given up) except the settings
    // of the loop's last turn. Stop the threads the services run on, write those settings, then
    // end without unwinding objects that work on those threads still refers to. A recording
    // given up may hold a thread in its file's close, which may never return: that thread is
    // not waited for, and the objects it uses are never destroyed.
    const bool recordingGivenUp = delegate.recordingUnfinished();
    if (!recordingGivenUp) actors.stop();
    network.stop();
    settings.flush();
    (*backend)->releaseBorrowedInput();
    if (recordingGivenUp) {
      std::fflush(nullptr);
      std::_Exit(exitCode);
    }
  }
  std::fflush(nullptr);
  std::_Exit(exitCode);
}
