// The owner opens the tray panel, or the icon's menu, while an agent works in the terminal that
// stays the active window. The pop-up holds the keyboard, so the agent's keys and typing would
// land in it: they are refused before anything is sent, and tick, press and quit nothing, also
// after the owner's own click in the panel; the owner's own Tab and Space there still act. The
// agent's work (its pointer, the working frame) covers nothing the owner decides on: the
// owner's first click on a Resume after its hold is taken.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/json/serialize.hpp>

#include "answer_hold_support.hpp"
#include "owner_agents_support.hpp"
#include "x_keyboard_support.hpp"
#include "x_screen_support.hpp"
#include "x_tray_support.hpp"

#include <X11/keysym.h>

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kProtected =
    R"({"code":"kelvo_ui_protected","message":"Kelvo's own interface is off limits to the agent"})";

// The centre of the tray icon in its slot (root coordinates, both ways).
constexpr int kIconCentre =
    SystemTray::kSlotAt + (SystemTray::kSlot - SystemTray::kIcon) / 2 + SystemTray::kIcon / 2;

class TrayPanelTest : public OwnerAgentsTest {
 protected:
  // The tray, then the program linked behind the owner's terminal, its icon docked and drawn;
  // the service lists agent a1 at work and b2 paused.
  FakeConnection start() {
    tray = std::make_unique<SystemTray>();
    if (!tray->ok()) throw std::runtime_error("the tray selection is taken");
    FakeConnection connection = OwnerAgentsTest::start();
    if (!tray->waitForIcon(30s) || !tray->showIcon(0x353535, 10s)) {
      throw std::runtime_error("no icon in the tray: " + process->output());
    }
    agents(connection, "a1", {"b2"});
    return connection;
  }

  // The agent's one action, sent as "actions.perform": its reply's error, or "ok".
  std::string agentActs(FakeConnection& connection, const std::string& action) {
    const std::string id = "act" + std::to_string(++acts);
    send(connection, id, "actions.perform", R"({"actions": [)" + action + "]}");
    const auto reply = replyTo(connection, id);
    if (!reply) return "no reply";
    return reply->contains("error") ? boost::json::serialize(reply->at("error")) : "ok";
  }

  // The program's pop-up (the tray panel or the icon's menu), once it shows and holds still.
  std::optional<ScreenBox> popup() {
    std::optional<ScreenBox> shown;
    waitFor(
        [&] {
          shown = popupOf(process->pid());
          if (!shown) return false;
          std::this_thread::sleep_for(300ms);
          const auto again = popupOf(process->pid());
          return again && again->x == shown->x && again->y == shown->y &&
                 again->height == shown->height;
        },
        20s);
    return shown;
  }

  // No event of pausing or resuming, the computer's or an agent's, came but `allowed`.
  void nothingPausedOrResumed(const FakeConnection& connection,
                              const std::vector<std::string>& allowed = {}) {
    for (const auto& frame : objects(connection)) {
      if (!frame.contains("event")) continue;
      const std::string name(frame.at("event").as_string());
      const bool pausing = name == "paused" || name == "resumed" || name.starts_with("agent_");
      const std::string what = boost::json::serialize(frame);
      if (pausing && std::find(allowed.begin(), allowed.end(), what) == allowed.end()) {
        ADD_FAILURE() << "sent " << what;
      }
    }
  }

  std::unique_ptr<SystemTray> tray;
  int acts = 0;
};

// An agent starts work with the panel open and acts every 300 ms, each act saying it is working
// (the working frame shows around the screen): the panel stays open and nothing over it counts,
// so the owner's first click on the paused agent's Resume after the hold is taken.
TEST_F(TrayPanelTest, TheTrayPanelsResumeIsTakenWhileAnotherAgentWorks) {
  FakeConnection connection = start();
  ASSERT_TRUE(clickAt(kIconCentre, kIconCentre));
  const auto panel = popup();
  ASSERT_TRUE(panel) << "no panel opened: " << process->output();
  const auto wait = R"({"type": "wait", "ms": 10})";
  for (int act = 0; act < 6; ++act) {
    ASSERT_EQ(agentActs(connection, wait), "ok");
    std::this_thread::sleep_for(300ms);
  }
  ASSERT_EQ(agentActs(connection, wait), "ok");
  // a1's Pause, b2's Resume, "See all", as the panel shows them between two acts.
  const auto links =
      linkCentres(panel->x + panel->width / 2, panel->y, panel->width / 2, panel->height);
  ASSERT_GE(links.size(), 3U) << "the panel went or changed";
  ASSERT_TRUE(clickAt(links[1].x, links[1].y));
  EXPECT_TRUE(event(connection, "agent_resume", 2s, "b2"))
      << "the first click after the hold was refused: " << process->output();
}

// Tab, Backtab, Space and typing, each of which would move through or press the panel's and the
// menu's controls: "Keep this computer awake", "Pause Agents", a row's Resume, "Quit Kelvo".
const char* const kAgentsKeys[] = {
    R"({"type": "key", "keys": ["tab"]})",    R"({"type": "key", "keys": ["shift", "tab"]})",
    R"({"type": "key", "keys": ["space"]})",  R"({"type": "key", "keys": ["down"]})",
    R"({"type": "key", "keys": ["return"]})", R"({"type": "type", "text": " "})",
};

TEST_F(TrayPanelTest, AnAgentsKeysNeverReachThePanelOrTheMenu) {
  FakeConnection connection = start();

  ASSERT_TRUE(clickAt(kIconCentre, kIconCentre));
  ASSERT_TRUE(popup()) << "no panel opened: " << process->output();
  for (int round = 0; round < 3; ++round) {
    for (const char* action : kAgentsKeys) {
      EXPECT_EQ(agentActs(connection, action), kProtected) << action;
    }
  }
  EXPECT_TRUE(popup()) << "the panel went";
  ASSERT_TRUE(pressKey(XK_Escape));  // the owner's key closes it
  ASSERT_TRUE(waitFor([&] { return !popupOf(process->pid()); }, 20s)) << "the panel stayed";
  EXPECT_EQ(agentActs(connection, kAgentsKeys[0]), "ok") << "keys for the terminal";

  ASSERT_TRUE(rightClickAt(kIconCentre, kIconCentre));
  ASSERT_TRUE(popup()) << "no menu opened: " << process->output();
  for (int round = 0; round < 4; ++round) {
    for (const char* action : kAgentsKeys) {
      EXPECT_EQ(agentActs(connection, action), kProtected) << action;
    }
  }
  ASSERT_TRUE(pressKey(XK_Escape));
  ASSERT_TRUE(waitFor([&] { return !popupOf(process->pid()); }, 20s)) << "the menu stayed";

  std::this_thread::sleep_for(1s);
  nothingPausedOrResumed(connection);
  EXPECT_FALSE(process->wait(0ms)) << "the program quit: " << process->output();
}

// The owner's one click in the open panel, on agent a1's Pause: the agent's Tab and Space that
// follow are refused and resume nothing. a1's Pause waits, disabled, for the service, and the
// panel is left without a focused control; the owner's own Tab then goes to "Pause Agents", a
// second one to the agents' list, a third past a1's Pause to b2's Resume, and the owner's Space
// resumes b2.
TEST_F(TrayPanelTest, AfterTheOwnersClickTheAgentsKeysResumeNothingAndTheOwnersDo) {
  FakeConnection connection = start();

  ASSERT_TRUE(clickAt(kIconCentre, kIconCentre));
  const auto panel = popup();
  ASSERT_TRUE(panel) << "no panel opened: " << process->output();
  // The rows' links along the panel's right edge: a1's Pause, b2's Resume, then "See all".
  std::vector<ScreenPoint> links;
  ASSERT_TRUE(waitFor(
      [&] {
        links = linkCentres(panel->x + panel->width / 2, panel->y, panel->width / 2, panel->height);
        return links.size() >= 3;
      },
      20s))
      << "the panel shows " << links.size() << " links";
  std::this_thread::sleep_for(kAnswerHold + 300ms);
  ASSERT_TRUE(clickAt(links[0].x, links[0].y));
  ASSERT_TRUE(event(connection, "agent_pause", 20s, "a1")) << process->output();

  for (int tab = 0; tab < 8; ++tab) {
    EXPECT_EQ(agentActs(connection, kAgentsKeys[0]), kProtected);
  }
  EXPECT_EQ(agentActs(connection, kAgentsKeys[2]), kProtected);
  EXPECT_FALSE(event(connection, "agent_resume", 2s)) << "the agent's keys resumed an agent";

  for (int tab = 0; tab < 3; ++tab) ASSERT_TRUE(pressKey(XK_Tab));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(pressKey(XK_space));
  EXPECT_TRUE(event(connection, "agent_resume", 20s, "b2"))
      << "the owner's Tab and Space resumed nothing: " << process->output();
  nothingPausedOrResumed(connection, {R"({"event":"agent_pause","data":{"ref":"a1"}})",
                                      R"({"event":"agent_resume","data":{"ref":"b2"}})"});
}

}  // namespace
}  // namespace kelvo::testing
