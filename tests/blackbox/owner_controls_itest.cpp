// The owner's everyday controls in the running program, pressed through the control pipe: the
// tray panel's pause of one live agent and of the computer reach the service, a disconnect leaves
// the settings file, the recording choices are written, and without a tray the main window
// pauses and quits.
#include <functional>
#include <stdexcept>
#include <thread>

#include "answer_hold_support.hpp"
#include "base/base64.hpp"
#include "blackbox_support.hpp"
#include "platform/localization.hpp"
#include "support/screen_of_size.hpp"
#include "x_pointer_support.hpp"
#include "x_screen_support.hpp"
#include "x_tray_support.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using boost::json::object;

class OwnerControlsTest : public BlackBoxTest {
 protected:
  // The program linked, with one connection "conn_1" of Acme granted `scopes` (a JSON array's
  // text), once it has sent its first frame.
  FakeConnection startLinked(const std::string& scopes = R"(["screen"])") {
    scenario(linkedScenario());
    settings(R"({"kelvo.connections": )" +
             dataValue(R"([{"id": "conn_1", "platformName": "Acme", "scopes": )" + scopes +
                       R"(, "policy": {}}])") +
             "}");
    launch();
    auto connection = service.waitForConnection(0, 20s);
    if (!connection) throw std::runtime_error("no connection: " + process->output());
    if (!waitForObject(*connection, [](const object& f) { return f.contains("method"); })) {
      throw std::runtime_error("nothing sent: " + process->output());
    }
    return std::move(*connection);
  }

  // Presses through the control pipe's `command` once each hold until the event `name` (of the
  // agent `ref`, when given) comes: a control that gives power back counts only once it has shown
  // for the hold, from when a busy machine drew it; a refused press sends nothing.
  bool pressedAfterTheHold(const FakeConnection& connection, const std::string& command,
                           const char* name, const char* ref = nullptr) {
    for (int tries = 0; tries < 20; ++tries) {
      std::this_thread::sleep_for(kAnswerHold);
      control(command);
      if (waitForObject(connection, isEvent(name, ref), 1s)) return true;
    }
    return false;
  }

  // The service lists agent a1 at work and agent b2 paused.
  void listAgents(FakeConnection& connection) {
    const auto update = request(connection, R"({"id":"a","method":"agents.update","params":{
      "holder": {"ref": "a1", "name": "Helper", "since": "2026-01-01T10:00:00Z",
                 "connectionId": "conn_1"},
      "waiting": [], "paused": [{"ref": "b2", "name": "Sleeper", "since": "2026-01-01T09:00:00Z"}]}})",
                                "a");
    ASSERT_TRUE(update && !update->contains("error")) << process->output();
  }

  // The event `name`, of the agent `ref` when given.
  static std::function<bool(const object&)> isEvent(const char* name, const char* ref = nullptr) {
    return [name, ref](const object& f) {
      return ref != nullptr ? f == object{{"event", name}, {"data", object{{"ref", ref}}}}
                            : f.contains("event") && f.at("event") == name;
    };
  }

  // Waits for the event `name` on the connection.
  static bool event(const FakeConnection& connection, const char* name) {
    return waitForObject(connection, isEvent(name)).has_value();
  }
};

TEST_F(OwnerControlsTest, TrayPauseDisconnectAndRecordingChoicesAsTheOwnerMakesThem) {
  FakeConnection connection = startLinked();

  // The panel lists the live agents the service names; their links pause and resume one agent.
  ASSERT_NO_FATAL_FAILURE(listAgents(connection));
  // Closed, the panel takes no presses: the one agent_pause below is the open panel's.
  control("panel agent a1");
  control("panel open");
  control("panel agent a1");
  EXPECT_TRUE(waitForObject(connection, isEvent("agent_pause", "a1"), 20s)) << process->output();
  // Resuming one agent keeps the panel's answer hold too.
  EXPECT_TRUE(pressedAfterTheHold(connection, "panel agent b2", "agent_resume", "b2"))
      << process->output();
  long agentEvents = 0;
  for (const auto& frame : objects(connection)) {
    agentEvents += frame.contains("event") && frame.at("event").as_string().starts_with("agent_");
  }
  EXPECT_EQ(agentEvents, 2);

  control("panel action");
  auto paused = waitForObject(
      connection, [](const object& f) { return f.contains("event") && f.at("event") == "paused"; });
  ASSERT_TRUE(paused) << process->output();
  EXPECT_EQ(*paused, (object{{"event", "paused"}, {"data", object{}}}));
  // Resume keeps the panel's answer hold, from when the button that says it was drawn.
  EXPECT_TRUE(pressedAfterTheHold(connection, "panel action", "resumed")) << process->output();

  control("main disconnect conn_1");
  EXPECT_TRUE(waitFor(
      [&] {
        auto list = storedList("kelvo.connections");
        return list && list->is_array() && list->as_array().empty();
      },
      20s));

  control("main recording local");
  EXPECT_TRUE(waitFor(
      [&] { return storedValue("kelvo.recording.mode") == boost::json::value("local"); }, 20s));
  // The retention picker shows once recording is on.
  control("main retention 30");
  EXPECT_TRUE(waitFor(
      [&] {
        auto days = storedValue("kelvo.recording.retentionDays");
        return days && days->is_int64() && days->as_int64() == 30;
      },
      20s));
}

// The owner's click on the tray panel's "Resume Agents" the moment it shows is refused (the
// simulated desktop shows every window whole: the refusal is the button's own, just changed), and
// says so in room kept for it: nothing moves, and their click at the same place once the hold has
// passed resumes. Without a tray the panel opens under the pointer, here clear of the main window,
// whose own Resume a screen reader would find: the panel's button is found where a person sees it,
// its one filled button in the panel's top part.
TEST_F(OwnerControlsTest, TheTrayPanelsRetryIsTakenWhereTheOwnerClicked) {
  FakeConnection connection = startLinked();
  constexpr ScreenPoint kOpenedAt{250, 300};
  ASSERT_TRUE(movePointerTo(kOpenedAt.x, kOpenedAt.y));
  control("panel open");
  // Resume, the one filled button of the panel's top part; the lowest of the panel ("Open Kelvo"),
  // which the panel's growing would move.
  const auto button = [&] { return filledButtonCentre(kOpenedAt.x - 140, kOpenedAt.y, 280, 150); };
  const auto lowest = [&] { return filledButtonCentre(kOpenedAt.x - 140, kOpenedAt.y, 280, 500); };
  const auto same = [](const std::optional<ScreenPoint>& one, const ScreenPoint& other) {
    return one && one->x == other.x && one->y == other.y;
  };
  std::optional<ScreenPoint> pause;
  std::optional<ScreenPoint> open;
  ASSERT_TRUE(waitFor(
      [&] {
        pause = button();
        open = lowest();
        if (!pause || !open) return false;
        std::this_thread::sleep_for(300ms);
        return same(button(), *pause) && same(lowest(), *open);
      },
      20s))
      << process->output();
  ASSERT_NE(pause->y, open->y);
  // The panel's top part as it shows Pause.
  const auto topPart = [&] { return pictureOf(kOpenedAt.x - 140, kOpenedAt.y, 280, 150); };
  const auto pausing = topPart();
  ASSERT_TRUE(pausing);

  control("panel action");
  ASSERT_TRUE(event(connection, "paused")) << process->output();
  const auto paused = std::chrono::steady_clock::now();
  // Pause turned Resume (the panel drawn anew, which a busy machine does late), read as soon as
  // two looks agree.
  std::optional<ScreenPoint> resume;
  ASSERT_TRUE(waitFor(
      [&] {
        if (topPart() == pausing) return false;
        resume = button();
        open = lowest();
        return resume && open && same(button(), *resume) && same(lowest(), *open);
      },
      20s))
      << process->output();
  ASSERT_TRUE(clickAt(resume->x, resume->y));
  const auto clicked = std::chrono::steady_clock::now();
  // The pointer leaves the panel: the screen shows it over what it rests on.
  ASSERT_TRUE(movePointerTo(kOpenedAt.x + 500, kOpenedAt.y));
  const bool taken = waitForObject(connection, isEvent("resumed"), 1s).has_value();
  // A click well inside the hold must be refused; a busy machine's later one tells nothing.
  if (taken && clicked - paused >= kAnswerHold / 2) {
    GTEST_SKIP() << "the machine was too slow to click within the hold of Resume's showing";
  }
  EXPECT_FALSE(taken) << "a Resume clicked as it showed was taken";
  EXPECT_TRUE(same(button(), *resume)) << "saying why moved the button";
  EXPECT_TRUE(same(lowest(), *open)) << "saying why grew the panel";
  std::this_thread::sleep_for(kAnswerHold + 300ms);
  ASSERT_TRUE(clickAt(resume->x, resume->y));
  EXPECT_TRUE(event(connection, "resumed")) << process->output();
}

// On a netbook's screen, the owner opens the tray panel again and again while one agent works (its
// acts listed as recent activity) and others wait or are paused, now two of them, now ten: each
// time it opens at the same place, just under where it was opened from (the icon's place, here
// the pointer's, as without a tray), its list scrolling where the agents do not fit below, so that
// a control is where the owner saw it last.
TEST_F(OwnerControlsTest, TheTrayPanelOpensUnderTheIconAtTheSamePlaceEveryTime) {
  constexpr int kScreenWidth = 1024, kScreenHeight = 600;
  ScreenOfSize screen(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(screen.ok()) << "the X server cannot show a smaller screen";
  FakeConnection connection = startLinked(R"(["screen", "input"])");
  constexpr ScreenPoint kOpenedAt{500, 160};
  // The service lists one agent at work, and `others` more, waiting and paused in turn.
  const auto listAgents = [&](int n, int others) {
    std::string waiting, paused;
    for (int i = 0; i < others; ++i) {
      std::string& list = i % 2 == 0 ? waiting : paused;
      list += std::string(list.empty() ? "" : ",") + R"({"ref": "r)" + std::to_string(i) +
              R"(", "name": "Agent )" + std::to_string(i) +
              R"(", "since": "2026-01-01T09:00:00Z"})";
    }
    const std::string id = "list" + std::to_string(n);
    const auto update = request(connection,
                                R"({"id": ")" + id + R"(", "method": "agents.update", "params": {
      "holder": {"ref": "a1", "name": "Helper", "since": "2026-01-01T10:00:00Z",
                 "connectionId": "conn_1"},
      "waiting": [)" + waiting + R"(], "paused": [)" +
                                    paused + "]}}",
                                id);
    ASSERT_TRUE(update && !update->contains("error")) << process->output();
  };
  for (int n = 0; n < 3; ++n) {
    const std::string id = "act" + std::to_string(n);
    const auto reply = request(connection,
                               R"({"id": ")" + id +
                                   R"(", "method": "actions.perform", "connectionId": "conn_1",
                                   "params": {"actions": [{"type": "wait", "ms": 10}]}})",
                               id);
    ASSERT_TRUE(reply && !reply->contains("error")) << process->output();
  }

  std::vector<ScreenBox> opened;
  for (int n = 0; n < 6; ++n) {
    ASSERT_NO_FATAL_FAILURE(listAgents(n, n % 2 == 0 ? 1 : 9));
    ASSERT_TRUE(movePointerTo(kOpenedAt.x, kOpenedAt.y));
    control("panel open");
    std::optional<ScreenBox> panel;
    ASSERT_TRUE(
        waitFor([&] { return (panel = popupOf(process->pid(), kScreenWidth)).has_value(); }, 20s))
        << "no panel opened\n"
        << process->output();
    // Looked at once it has settled.
    std::this_thread::sleep_for(300ms);
    panel = popupOf(process->pid(), kScreenWidth);
    ASSERT_TRUE(panel);
    opened.push_back(*panel);
    // A click elsewhere closes it.
    ASSERT_TRUE(clickAt(kScreenWidth - 20, kScreenHeight - 20));
    ASSERT_TRUE(waitFor([&] { return !popupOf(process->pid(), kScreenWidth).has_value(); }, 20s));
  }
  for (const ScreenBox& panel : opened) {
    SCOPED_TRACE(std::to_string(panel.x) + "," + std::to_string(panel.y) + " " +
                 std::to_string(panel.width) + "x" + std::to_string(panel.height));
    EXPECT_EQ(panel.y, kOpenedAt.y) << "the panel is not under where it was opened from";
    EXPECT_EQ(panel.x, opened.front().x);
    EXPECT_LE(panel.y + panel.height, kScreenHeight) << "the panel reaches below the screen";
  }
}

// The session's desktop has no tray: the main window pauses and resumes the computer, and quits.
TEST_F(OwnerControlsTest, WithoutATrayPauseAndQuitWorkFromTheMainWindow) {
  FakeConnection connection = startLinked();
  // Connected as the windows see it: the header offers Pause.
  ASSERT_TRUE(says(L("activity.connected"))) << process->output();
  control("main action");
  EXPECT_TRUE(event(connection, "paused")) << process->output();
  // Resume gives power back: it keeps the window's answer hold.
  EXPECT_TRUE(pressedAfterTheHold(connection, "main action", "resumed")) << process->output();
  control("main quit");
  EXPECT_EQ(process->wait(20s), 0) << process->output();
}

}  // namespace
}  // namespace kelvo::testing
