// A later version installed over the running program, as a package upgrade does: the running
// program says so and waits for its agents, and a start of the later version takes over from it,
// keeping the link; on the desktop its window offers the restart. A removed program pauses its
// agents until it quits.
#include <algorithm>
#include <csignal>
#include <fstream>
#include <thread>

#include <boost/json/serialize.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "accessibility_reader_support.hpp"
#include "answer_hold_support.hpp"
#include "blackbox_support.hpp"
#include "platform/bundle_info.hpp"
#include "platform/localization.hpp"
#include "real_desktop_support.hpp"
#include "support/accessible_control.hpp"
#include "x_pointer_support.hpp"

// Last: Xlib's macros (Bool, None) clash with the headers above.
#include "platform/linux/atspi/atspi_accessibility.hpp"

namespace kelvo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An earlier version than any this build can have.
constexpr const char* kEarlier = "0.0.1";

class ProgramUpgradeTest : public BlackBoxTest {
 protected:
  ProgramUpgradeTest() {
    fs::create_directories(folder);
    // This build, installed: the same file under the install's name (a copy where a link cannot
    // be made), stamped with an earlier version as its info file says.
    std::error_code error;
    fs::create_hard_link(agentBinary(), program, error);
    if (error) fs::copy_file(agentBinary(), program);
    writeInfo(program, kEarlier);
  }

  // The info file beside `at`, naming `version`, put in place by a rename as an installer does.
  void writeInfo(const fs::path& at, const std::string& version) {
    const fs::path info = at.parent_path() / "KelvoAgent.info.json";
    dir.write("info.new", R"({"CFBundleIdentifier": "dev.kelvo.agent", "CFBundleName": "KelvoAgent",
                             "CFBundleShortVersionString": ")" +
                              version + "\"}");
    fs::rename(dir.path() / "info.new", info);
  }

  // Starts the installed program with the test's environment, on the simulated desktop or the
  // real one; `through` a link to it, when given.
  std::unique_ptr<AgentProcess> start(const std::string& log, bool real = false,
                                      const fs::path& through = {}) {
    auto environment = env;
    environment["KELVO_BACKEND"] = real ? "linux" : "sim";
    if (real) {
      environment.erase("KELVO_SIM_SCENARIO");
      environment.erase("KELVO_SIM_CONTROL");
    }
    return std::make_unique<AgentProcess>(std::vector<std::string>{}, environment, dir.path() / log,
                                          through.empty() ? program : through);
  }

  // The later version (this build's own, which names its version beside it) replaces the
  // installed program: a launcher of it, put in place by a rename. Returns its version.
  std::string installLater() {
    const std::string later =
        platform::BundleInfo(agentBinary().parent_path() / "KelvoAgent.info.json").shortVersion();
    dir.write("KelvoAgent.new", "#!/bin/sh\nexec '" + agentBinary().string() + "' \"$@\"\n");
    EXPECT_EQ(::chmod((dir.path() / "KelvoAgent.new").c_str(), 0755), 0);
    fs::rename(dir.path() / "KelvoAgent.new", program);
    writeInfo(program, later);
    return later;
  }

  // The settings of a linked computer whose one connection may take screenshots.
  void seedConnection() {
    settings(R"({"kelvo.welcomeSeen": true, "kelvo.connections": )" +
             dataValue(R"([{"id": "conn_1", "platformName": "Agents Inc", "scopes": ["screen"],
                            "policy": {}}])") +
             "}");
  }

  bool activityHolds(const std::string& text) const {
    const auto activity = storedList("kelvo.activity");
    return activity && boost::json::serialize(*activity).find(text) != std::string::npos;
  }

  // Where the program's main window shows the element named `name`, once it does.
  std::optional<ScreenRect> shown(pid_t pid, const std::string& name,
                                  std::chrono::milliseconds bound = 20s) {
    std::optional<AccessibleElement> application;
    std::optional<ScreenRect> where;
    waitFor(
        [&] {
          if (!application) application = reader.application(pid);
          return application &&
                 (where = reader.extents(*application, L("window.main"), name)).has_value();
        },
        bound);
    return where;
  }

  // The programs that run with this test's settings file: a program started by another (the
  // restart) is no child of the test.
  std::vector<pid_t> programsOfThisTest() const {
    std::vector<pid_t> found;
    const std::string mark = "KELVO_SETTINGS_FILE=" + settingsFile.string();
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream environ(entry.path() / "environ", std::ios::binary);
      for (std::string variable; std::getline(environ, variable, '\0');) {
        if (variable == mark) found.push_back(std::stoi(name));
      }
    }
    return found;
  }

  // The line of a program that starts paused because the owner had paused the one before it; and
  // of one that keeps an earlier program's pause, whoever made it.
  static std::string ownerPauseKeptLine() {
    return L("status.paused") + " (" + L("terminal.ownerPauseKept") + ")";
  }
  static std::string pauseKeptLine() {
    return L("status.paused") + " (" + L("terminal.pauseKept") + ")";
  }

  // The owner paused (or not) the earlier version, which then paused for the later one installed
  // over it; the owner's start of the later version takes over from it. Returns the later
  // program's connection.
  std::optional<FakeConnection> takeOverAfter(bool ownerPaused) {
    scenario(linkedScenario());
    seedConnection();
    process = start("earlier.log");
    auto first = service.waitForConnection(0, 30s);
    EXPECT_TRUE(first) << process->output();
    if (!first) return std::nullopt;
    EXPECT_TRUE(says("version " + std::string(kEarlier) + " started")) << process->output();
    const auto paused = [](const boost::json::object& frame) {
      return frame.contains("event") && frame.at("event") == "paused";
    };
    if (ownerPaused) {
      control("hotkey");
      EXPECT_TRUE(waitForObject(*first, paused)) << process->output();
    }

    later = installLater();
    // Told on the terminal and in the activity log; the agents wait for the restart.
    EXPECT_TRUE(says(L("update.installedOver"), 30s)) << process->output();
    EXPECT_TRUE(waitForObject(*first, paused));
    EXPECT_TRUE(waitFor([&] { return activityHolds(L("update.installedOver")); }, 20s));

    // The owner starts the program again: the later version runs, the earlier one ends.
    restarted = start("later.log");
    EXPECT_EQ(process->wait(40s), 0) << process->output();
    EXPECT_NE(process->output().find(L("terminal.takenOver", later)), std::string::npos)
        << process->output();
    auto second = service.waitForConnection(1, 40s);
    EXPECT_TRUE(second) << restarted->output();
    return second;
  }

  // The owner pauses (or not) with the window's "Pause Agents", a later version is installed
  // over the program, and the owner restarts into it with the window's "Restart Kelvo". Returns
  // the later program's connection.
  std::optional<FakeConnection> restartThroughTheWindow(bool ownerPaused) {
    EXPECT_TRUE(switchOnAccessibility());  // the window is read through it
    seedConnection();
    process = start("earlier.log", /*real=*/true);
    auto first = service.waitForConnection(0, 30s);
    EXPECT_TRUE(first) << process->output();
    if (!first) return std::nullopt;
    const pid_t earlier = process->pid();
    const auto pause = shown(earlier, L("menu.pause"));
    EXPECT_TRUE(pause) << process->output();
    if (!pause) return std::nullopt;
    if (ownerPaused) {
      // Pausing acts at once.
      EXPECT_TRUE(clickAt(pause->x + pause->width / 2, pause->y + pause->height / 2));
      EXPECT_TRUE(waitForObject(*first, [](const boost::json::object& frame) {
        return frame.contains("event") && frame.at("event") == "paused";
      }));
    }

    later = installLater();
    EXPECT_TRUE(shown(earlier, L("status.updated"))) << process->output();
    EXPECT_TRUE(shown(earlier, L("menu.resume"), 0s)) << "resuming is no longer offered";
    const auto restart = shown(earlier, L("status.action.restart"), 0s);
    EXPECT_TRUE(restart) << process->output();
    if (!restart) return std::nullopt;
    // The restart keeps the window's answer hold.
    std::this_thread::sleep_for(kAnswerHold + 300ms);
    EXPECT_TRUE(clickAt(restart->x + restart->width / 2, restart->y + restart->height / 2));

    EXPECT_EQ(process->wait(30s), 0) << process->output();
    auto second = service.waitForConnection(1, 40s);
    EXPECT_TRUE(second) << process->output();
    // Said once the later version has taken over the pause, or not.
    EXPECT_TRUE(says(L("update.nowRunning", later))) << process->output();
    return second;
  }

  // Ends the program the restart started, which is no child of the test.
  void endRestarted() {
    const auto running = programsOfThisTest();
    ASSERT_EQ(running.size(), 1u) << process->output();
    ::kill(running.front(), SIGTERM);
    EXPECT_TRUE(waitFor([&] { return programsOfThisTest().empty(); }, 20s));
  }

  // The error code a screenshot request is answered with; empty for none.
  std::string screenshotError(FakeConnection& connection) {
    const auto reply = request(
        connection, R"({"id":"s","method":"screenshot","connectionId":"conn_1","params":{}})", "s");
    if (!reply) return "no reply";
    const auto* error = reply->if_contains("error");
    return error ? std::string(error->as_object().at("code").as_string()) : "";
  }

  const fs::path folder = dir.path() / "prefix/libexec/kelvo-agent";
  const fs::path program = folder / "KelvoAgent";
  AccessibilityReader reader;
  std::string later;                        // the version installed over the program
  std::unique_ptr<AgentProcess> restarted;  // the start that took over
};

TEST_F(ProgramUpgradeTest, TheRunningProgramSaysSoAndTheLaterVersionTakesOverKeepingTheLink) {
  auto second = takeOverAfter(/*ownerPaused=*/false);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->upgrade().header("authorization"), "Bearer machine-token-1");
  EXPECT_NE(restarted->output().find("version " + later + " started"), std::string::npos)
      << restarted->output();
  EXPECT_EQ(restarted->wait(0ms), std::nullopt) << restarted->output();
  const auto connections = storedList("kelvo.connections");
  ASSERT_TRUE(connections);
  EXPECT_NE(boost::json::serialize(*connections).find("conn_1"), std::string::npos);
  // The agents waited only for the update, which now runs: they are served.
  EXPECT_EQ(screenshotError(*second), "") << restarted->output();
  EXPECT_EQ(restarted->output().find(pauseKeptLine()), std::string::npos) << restarted->output();
  EXPECT_EQ(restarted->output().find(ownerPauseKeptLine()), std::string::npos)
      << restarted->output();
  restarted->signal(SIGTERM);
  EXPECT_EQ(restarted->wait(20s), 0) << restarted->output();
}

// The owner had paused with the pause key before the update came: the later version keeps the
// owner's pause, says so, and serves nothing until the owner resumes.
TEST_F(ProgramUpgradeTest, AfterTheOwnersPauseTheLaterVersionTakesOverPausedAndSaysSo) {
  auto second = takeOverAfter(/*ownerPaused=*/true);
  ASSERT_TRUE(second);
  EXPECT_EQ(screenshotError(*second), "machine_paused");
  EXPECT_NE(restarted->output().find(ownerPauseKeptLine()), std::string::npos)
      << restarted->output();
  EXPECT_TRUE(waitFor([&] { return activityHolds(L("activity.ownerPauseKept")); }, 10s));
  restarted->signal(SIGTERM);
  EXPECT_EQ(restarted->wait(20s), 0) << restarted->output();
}

// An agent's shell command that starts the program installed over the running one's file, with
// the mark of an agent's launch cleared on the way: the start hands over and ends, and the
// running program, not asked to quit, keeps the link.
TEST_F(ProgramUpgradeTest, AnAgentsStartOfTheInstalledProgramEndsNothing) {
  scenario(linkedScenario());
  settings(R"({"KelvoMode": "cloud", "kelvo.welcomeSeen": true})");
  process = start("earlier.log");
  auto connection = service.waitForConnection(0, 30s);
  ASSERT_TRUE(connection) << process->output();

  // The installed program is replaced by another copy of itself, as a package upgrade does.
  fs::copy_file(agentBinary(), dir.path() / "KelvoAgent.new");
  fs::rename(dir.path() / "KelvoAgent.new", program);
  writeInfo(program, "999.0.0");

  const std::string command =
      "env -u KELVO_STARTED_FOR_AGENT '" + program.string() + "'; echo ended $?";
  connection->sendText(R"({"id":"1","method":"shell.run","params":{"timeoutMs":30000,"command":)" +
                       boost::json::serialize(boost::json::value(command)) + "}}");
  const auto reply = waitForObject(
      *connection, [](const boost::json::object& frame) { return frame.contains("result"); }, 40s);
  ASSERT_TRUE(reply) << process->output();
  EXPECT_EQ(reply->at("result").at("stdout"), "ended 0\n") << boost::json::serialize(*reply);
  EXPECT_TRUE(says(L("terminal.agentStartIgnored"))) << process->output();
  EXPECT_EQ(process->wait(0ms), std::nullopt) << process->output();
  EXPECT_FALSE(service.waitForConnection(1, 0s)) << "another program connected";
}

// On the desktop: the window says the update waits and offers the restart first, resuming second;
// the restart quits and runs the later version, still linked, which names itself in the activity.
// The agents waited only for the update: the later version serves them.
TEST_F(ProgramUpgradeTest, TheWindowsRestartRunsTheLaterVersionKeepingTheLink) {
  KeychainToken token("machine-token-1");
  auto second = restartThroughTheWindow(/*ownerPaused=*/false);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->upgrade().header("authorization"), "Bearer machine-token-1");
  EXPECT_NE(screenshotError(*second), "machine_paused") << process->output();
  EXPECT_FALSE(says(pauseKeptLine(), 0s)) << process->output();
  EXPECT_FALSE(says(ownerPauseKeptLine(), 0s)) << process->output();
  // The activity is written a moment after it is said.
  EXPECT_TRUE(waitFor([&] { return activityHolds(L("update.nowRunning", later)); }, 10s));
  EXPECT_TRUE(activityHolds(L("activity.updated", later))) << "the waiting entry still waits";
  EXPECT_FALSE(activityHolds(L("activity.pauseKept")));
  EXPECT_FALSE(activityHolds(L("activity.ownerPauseKept")));
  endRestarted();
}

// The owner had paused with the window's "Pause Agents": the later version keeps the owner's
// pause until the owner resumes, and says so.
TEST_F(ProgramUpgradeTest, AfterTheOwnersPauseTheWindowsRestartStartsPausedAndSaysSo) {
  KeychainToken token("machine-token-1");
  auto second = restartThroughTheWindow(/*ownerPaused=*/true);
  ASSERT_TRUE(second);
  EXPECT_TRUE(says(ownerPauseKeptLine())) << process->output();
  EXPECT_EQ(screenshotError(*second), "machine_paused");
  EXPECT_TRUE(waitFor([&] { return activityHolds(L("activity.ownerPauseKept")); }, 10s));
  endRestarted();
}

// The package removed while the program runs: the agents are paused for good, and the owner is
// told in the window, the activity and on the terminal.
TEST_F(ProgramUpgradeTest, ARemovedProgramPausesItsAgentsUntilItQuits) {
  ASSERT_TRUE(switchOnAccessibility());
  KeychainToken token("machine-token-1");
  seedConnection();
  process = start("removed.log", /*real=*/true);
  auto connection = service.waitForConnection(0, 30s);
  ASSERT_TRUE(connection) << process->output();

  fs::remove(program);
  fs::remove(folder / "KelvoAgent.info.json");
  EXPECT_TRUE(says(L("update.removed"))) << process->output();
  EXPECT_TRUE(waitForObject(*connection, [](const boost::json::object& frame) {
    return frame.contains("event") && frame.at("event") == "paused";
  }));
  const auto reply = request(
      *connection, R"({"id":"s","method":"screenshot","connectionId":"conn_1","params":{}})", "s");
  ASSERT_TRUE(reply) << process->output();
  const auto* error = reply->if_contains("error");
  EXPECT_TRUE(error && error->as_object().at("code") == "machine_paused")
      << boost::json::serialize(*reply);
  EXPECT_TRUE(shown(process->pid(), L("status.removed"))) << process->output();
  EXPECT_FALSE(shown(process->pid(), L("menu.resume"), 0s)) << "a removed program offers resuming";
  EXPECT_TRUE(activityHolds(L("update.removed")));

  // Its status offers "Quit Kelvo" (the topmost of the two): quitting grants nothing, so the
  // owner's click quits at once, however new the button is.
  platform::AtspiAccessibility accessibility;
  std::vector<base::Point> quits;
  ASSERT_TRUE(waitFor(
      [&] {
        return (quits = controlCentres(accessibility, process->pid(), L("menu.quit"))).size() >= 2;
      },
      20s))
      << process->output();
  const auto top = *std::min_element(quits.begin(), quits.end(),
                                     [](const auto& a, const auto& b) { return a.y < b.y; });
  ASSERT_TRUE(clickAt(static_cast<int>(top.x), static_cast<int>(top.y)));
  EXPECT_EQ(process->wait(10s), 0) << "Quit waited: " << process->output();
}

// Started through a link of the owner's (~/bin/kelvo): removing the link removes no program, as
// the file it ran is still there.
TEST_F(ProgramUpgradeTest, ARemovedLinkIsNoRemovedProgram) {
  scenario(linkedScenario());
  seedConnection();
  const fs::path link = dir.path() / "bin/kelvo";
  fs::create_directories(link.parent_path());
  fs::create_symlink(program, link);
  process = start("linked.log", /*real=*/false, link);
  auto connection = service.waitForConnection(0, 30s);
  ASSERT_TRUE(connection) << process->output();

  fs::remove(link);
  // Past a look and its recheck of a missing file.
  EXPECT_FALSE(says(L("update.removed"), 9s)) << process->output();
  const auto reply = request(
      *connection, R"({"id":"s","method":"screenshot","connectionId":"conn_1","params":{}})", "s");
  ASSERT_TRUE(reply) << process->output();
  const auto* error = reply->if_contains("error");
  EXPECT_FALSE(error && error->as_object().at("code") == "machine_paused")
      << boost::json::serialize(*reply);
  for (const auto& frame : objects(*connection)) {
    EXPECT_FALSE(frame.contains("event") && frame.at("event") == "paused");
  }
}

}  // namespace
}  // namespace kelvo::testing
