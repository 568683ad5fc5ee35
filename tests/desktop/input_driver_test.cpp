#include "desktop/input_driver.hpp"

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "desktop/hidden_app_guard.hpp"
#include "desktop/key_codes.hpp"
#include "desktop/own_ui_guard.hpp"
#include "desktop/press_guard.hpp"
#include "platform/settings_store.hpp"
#include "platform/sim/sim_input_events.hpp"
#include "platform/sim/sim_press_targets.hpp"
#include "platform/sim/sim_workspace.hpp"
#include "platform/virtual_clock.hpp"
#include "protocol/agent_error.hpp"
#include "support/temp_dir.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using Button = InputAction::MouseButton;
using Modifier = InputAction::Modifier;
using Events = platform::SimInputEvents;
using Kind = Events::Kind;
using platform::InputEvents;

class InputDriverTest : public ::testing::Test {
 protected:
  void advance(platform::Duration by) {
    time.advance(by, [this] {
      io.restart();
      io.poll();
    });
  }
  // Starts `task` on the test's io_context; `done` turns true when it ends.
  void start(platform::Task<void> task) {
    boost::asio::co_spawn(io, std::move(task), [this](std::exception_ptr error) {
      done = true;
      failure = error;
    });
    io.restart();
    io.poll();
  }
  std::vector<Events::Event> ofKind(Kind kind) const {
    std::vector<Events::Event> found;
    for (const auto& e : events.events()) {
      if (e.kind == kind) found.push_back(e);
    }
    return found;
  }
  std::vector<std::string> typedChunks() const {
    std::vector<std::string> texts;
    for (const auto& e : ofKind(Kind::text)) texts.push_back(e.text);
    return texts;
  }

  boost::asio::io_context io;
  platform::VirtualTime time;
  platform::SimPointer pointer;
  Events events{pointer};
  InputDriver driver{events, pointer, time.monotonic(), io.get_executor()};
  bool done = false;
  std::exception_ptr failure;

  // `act` is refused with `refusal` and posts nothing; the display is let go.
  void refusedPostingNothing(const std::function<void()>& act, AgentError refusal,
                             const platform::SimPressTargets& targets) {
    events.clear();
    try {
      act();
      ADD_FAILURE() << "let through";
    } catch (const AgentErrorException& e) {
      EXPECT_EQ(e.error(), refusal);
    }
    EXPECT_TRUE(events.events().empty());
    EXPECT_EQ(targets.holds(), 0);
  }

  // A driver behind the guards, on a simulated desktop `workspace` that the test sets up, with
  // `hiddenIds` hidden.
  struct Guarded {
    Guarded(InputDriverTest& test, const std::vector<std::string>& hiddenIds) : test_(test) {
      platform::SettingsValue::Array ids(hiddenIds.begin(), hiddenIds.end());
      settings.setArray(HiddenAppsStore::kKey, std::move(ids));
      driver.emplace(test.events, test.pointer, test.time.monotonic(), test.io.get_executor(),
                     &guard);
    }
    InputDriverTest& test_;
    platform::SimWorkspace workspace;
    testing::TempDir dir{"kelvo-driver"};
    platform::SettingsStore settings{dir.path() / "settings.json"};
    HiddenAppsStore store{settings, test_.io.get_executor()};
    platform::SimPressTargets targets{workspace};
    const KelvoWindows ownWindows{targets, workspace};
    const HiddenAppGuard hidden{store, workspace, ownWindows};
    const PressGuard guard{ownWindows, hidden};
    std::optional<InputDriver> driver;
  };
};

TEST_F(InputDriverTest, ClickCountsAreClampedAndNumberTheirPairs) {
  struct Case {
    std::int64_t count;
    std::int64_t pairs;
  };
  for (const Case c : {Case{0, 1}, Case{-7, 1}, Case{1, 1}, Case{3, 3},
                       Case{std::numeric_limits<std::int64_t>::max(), InputDriver::kMaxClickCount},
                       Case{std::numeric_limits<std::int64_t>::min(), 1}}) {
    events.clear();
    driver.click({5, 6}, Button::middle, c.count, {});
    const auto posted = events.events();
    ASSERT_EQ(posted.size(), static_cast<std::size_t>(c.pairs * 2)) << "count " << c.count;
    for (std::int64_t i = 0; i < c.pairs; ++i) {
      const auto& press = posted[static_cast<std::size_t>(2 * i)];
      const auto& release = posted[static_cast<std::size_t>(2 * i + 1)];
      EXPECT_EQ(press.kind, Kind::press);
      EXPECT_EQ(release.kind, Kind::release);
      EXPECT_EQ(press.clickState, i + 1);
      EXPECT_EQ(release.clickState, i + 1);
      EXPECT_EQ(press.button, InputEvents::Button::middle);
      EXPECT_EQ(press.at, (InputEvents::Point{5, 6}));
      EXPECT_EQ(press.modifiers, 0U);
    }
  }
}

TEST_F(InputDriverTest, ClickModifiersAreHeldOnEveryEventAndFnHoldsNothing) {
  driver.click({1, 1}, Button::left, 2, {Modifier::cmd, Modifier::shift, Modifier::fn});
  const auto posted = events.events();
  ASSERT_EQ(posted.size(), 4U);
  for (const auto& e : posted) EXPECT_EQ(e.modifiers, InputEvents::control | InputEvents::shift);

  events.clear();
  driver.click({1, 1}, Button::right, 1, {Modifier::alt, Modifier::ctrl, Modifier::ctrl});
  for (const auto& e : events.events()) {
    EXPECT_EQ(e.modifiers, InputEvents::alt | InputEvents::control);
    EXPECT_EQ(e.button, InputEvents::Button::right);
  }
}

TEST_F(InputDriverTest, AClickStopsAtThePairThatCannotBePosted) {
  events.failAfter(3);  // press 1, release 1, press 2; release 2 fails
  driver.click({1, 1}, Button::left, 5, {});
  ASSERT_EQ(events.events().size(), 3U);
  EXPECT_EQ(events.events().back().kind, Kind::press);
}

TEST_F(InputDriverTest, DragPacingTable) {
  struct Case {
    std::int64_t durationMs;
    InputDriver::DragPacing pacing;
  };
  const Case cases[] = {
      {0, {2, 1}},
      {-5, {2, 1}},
      {std::numeric_limits<std::int64_t>::min(), {2, 1}},
      {31, {2, 15}},
      {32, {2, 16}},
      {300, {18, 16}},
      {959, {59, 16}},
      {960, {60, 16}},
      {5000, {60, 83}},
      {std::numeric_limits<std::int64_t>::max(),
       {60, std::numeric_limits<std::int64_t>::max() / 60}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InputDriver::dragPacing(c.durationMs), c.pacing) << c.durationMs << " ms";
  }
}

TEST_F(InputDriverTest, ADragMovesInTimedStepsAndReleasesAfterTheLastPause) {
  start(driver.drag({0, 0}, {90, 30}, Button::middle, 300, {}));
  // Press, then the first step at 1/18 of the way.
  auto steps = ofKind(Kind::drag);
  ASSERT_EQ(ofKind(Kind::press).size(), 1U);
  EXPECT_EQ(ofKind(Kind::press)[0].at, (InputEvents::Point{0, 0}));
  ASSERT_EQ(steps.size(), 1U);
  EXPECT_DOUBLE_EQ(steps[0].at.x, 5);
  EXPECT_DOUBLE_EQ(steps[0].at.y, 30.0 / 18);
  EXPECT_EQ(steps[0].button, InputEvents::Button::middle);

  advance(15ms);
  EXPECT_EQ(ofKind(Kind::drag).size(), 1U) << "the pause is 16 ms";
  advance(1ms);
  EXPECT_EQ(ofKind(Kind::drag).size(), 2U);

  advance(16ms * 16);  // 272 ms in: all 18 steps posted, the last pause running
  steps = ofKind(Kind::drag);
  ASSERT_EQ(steps.size(), 18U);
  EXPECT_EQ(steps.back().at, (InputEvents::Point{90, 30})) << "the last step lands exactly";
  EXPECT_TRUE(ofKind(Kind::release).empty());
  EXPECT_FALSE(done);

  advance(16ms);  // 288 ms
  ASSERT_TRUE(done);
  const auto release = ofKind(Kind::release);
  ASSERT_EQ(release.size(), 1U);
  EXPECT_EQ(release[0].at, (InputEvents::Point{90, 30}));
  EXPECT_EQ(release[0].button, InputEvents::Button::middle);
  EXPECT_EQ(events.events().back().kind, Kind::release);
}

TEST_F(InputDriverTest, AHugeDragDurationWaitsWithoutOverflowing) {
  start(driver.drag({0, 0}, {10, 0}, Button::left, std::numeric_limits<std::int64_t>::max(), {}));
  advance(std::chrono::hours(24 * 365));
  EXPECT_EQ(ofKind(Kind::drag).size(), 1U) << "a pause of ~5 million years is still running";
  EXPECT_FALSE(done);
}

TEST_F(InputDriverTest, ScrollMovesThenTurnsTheWheelsWithClampedAmounts) {
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  struct Case {
    double dx, dy;
    std::int32_t wheelX, wheelY;
  };
  const Case cases[] = {
      {0, -120, 0, -120},
      {-2.9, 2.9, -2, 2},
      {1e300, -1e300, hi, lo},
      {std::nan(""), std::numeric_limits<double>::infinity(), 0, hi},
      {-std::numeric_limits<double>::infinity(), 2147483647.5, lo, hi},
  };
  for (const auto& c : cases) {
    events.clear();
    driver.scroll({7, 8}, c.dx, c.dy);
    const auto posted = events.events();
    ASSERT_EQ(posted.size(), 2U);
    EXPECT_EQ(posted[0].kind, Kind::move);
    EXPECT_EQ(posted[0].at, (InputEvents::Point{7, 8}));
    EXPECT_EQ(posted[1].kind, Kind::scroll);
    EXPECT_EQ(posted[1].dy, c.wheelY) << c.dy;
    EXPECT_EQ(posted[1].dx, c.wheelX) << c.dx;
  }
}

TEST_F(InputDriverTest, TypingGoesInChunksOfTwentyCharactersWithAPauseAfterEach) {
  // 45 characters, among them a family emoji of five code points and a flag of two.
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
  const std::string text = std::string(19, 'a') + family + flag + std::string(18, 'b') +
                           "e\xCC\x81" + std::string(5, 'c');
  start(driver.type(text, {}));
  EXPECT_EQ(typedChunks(), std::vector<std::string>{std::string(19, 'a') + family});
  advance(3ms);
  EXPECT_EQ(typedChunks().size(), 1U);
  advance(1ms);
  advance(4ms);
  EXPECT_EQ(typedChunks(), (std::vector<std::string>{std::string(19, 'a') + family,
                                                     flag + std::string(18, 'b') + "e\xCC\x81",
                                                     std::string(5, 'c')}));
  EXPECT_FALSE(done) << "the last chunk is followed by its pause too";
  advance(4ms);
  EXPECT_TRUE(done);
}

TEST_F(InputDriverTest, TypingEmptyTextPostsOneEmptyChunkAndStopsWhenPostingFails) {
  start(driver.type("", {}));
  advance(4ms);
  EXPECT_TRUE(done);
  EXPECT_EQ(typedChunks(), std::vector<std::string>{""});

  events.clear();
  done = false;
  events.failAfter(1);
  start(driver.type(std::string(50, 'x'), {}));
  advance(4ms);
  EXPECT_TRUE(done) << "the third chunk is dropped, without a pause";
  EXPECT_EQ(typedChunks().size(), 1U);
}

// A check that throws stops typing before its chunk and a drag before its movement, with the
// button released where the pointer got to; the caller gets the check's refusal.
TEST_F(InputDriverTest, AFailingStepCheckStopsTypingAndDragging) {
  std::vector<std::optional<InputDriving::Point>> checked;
  std::size_t allowed = 1;
  const InputDriving::StepCheck between =
      [&](std::optional<InputDriving::Point> next) -> platform::Task<void> {
    checked.push_back(next);
    if (checked.size() > allowed) refuse(AgentError::machinePaused);
    co_return;
  };
  const auto refusal = [this] {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const AgentErrorException& e) {
      return std::optional(e.error());
    }
    return std::optional<AgentError>();
  };

  start(driver.type(std::string(100, 'x'), between));
  advance(4ms);
  advance(4ms);
  EXPECT_TRUE(done);
  EXPECT_EQ(refusal(), AgentError::machinePaused);
  EXPECT_EQ(typedChunks().size(), 2U) << "the chunk after the refused check is not typed";
  EXPECT_EQ(checked, (std::vector<std::optional<InputDriving::Point>>{std::nullopt, std::nullopt}));

  events.clear();
  checked.clear();
  done = false;
  failure = nullptr;
  allowed = 2;
  // Sixty steps of 16 ms from (0, 0) to (600, 0).
  start(driver.drag({0, 0}, {600, 0}, Button::left, 960, between));
  for (int i = 0; i < 3; ++i) advance(16ms);
  EXPECT_TRUE(done);
  EXPECT_EQ(refusal(), AgentError::machinePaused);
  EXPECT_EQ(checked, (std::vector<std::optional<InputDriving::Point>>{InputDriving::Point{20, 0},
                                                                      InputDriving::Point{30, 0},
                                                                      InputDriving::Point{40, 0}}));
  EXPECT_EQ(ofKind(Kind::drag).size(), 3U);
  const auto released = ofKind(Kind::release);
  ASSERT_EQ(released.size(), 1U);
  EXPECT_EQ(released[0].at.x, 30);
}

TEST_F(InputDriverTest, ChordRules) {
  constexpr std::uint32_t c = 'c';
  constexpr std::uint32_t a = 'a';
  constexpr std::uint32_t ret = 0xff0d;
  struct Case {
    std::vector<std::string> names;
    std::optional<std::uint32_t> keysym;  // nothing: no event at all
    InputEvents::Modifiers modifiers = 0;
  };
  const Case cases[] = {
      {{"cmd", "c"}, c, InputEvents::control},
      {{"CMD", "C"}, c, InputEvents::control},
      {{"c", "cmd"}, c, InputEvents::control},
      {{"cmd"}, std::nullopt},
      {{}, std::nullopt},
      {{"a", "nosuchkey"}, std::nullopt},
      {{"nosuchkey", "a"}, a},
      {{"command", "c"}, c},  // "command" is looked up as a key, not found, then "c" replaces it
      {{"c", "command"}, std::nullopt},
      {{"Enter"}, ret},
      {{"return"}, ret},
      {{"f5"}, 0xffc2},
      {{"ctrl", "alt", "shift", "fn", "forwarddelete"},
       0xffff,
       InputEvents::control | InputEvents::alt | InputEvents::shift},
  };
  for (const auto& k : cases) {
    events.clear();
    driver.pressKeys(k.names);
    const auto posted = events.events();
    std::string label;
    for (const auto& n : k.names) label += n + " ";
    if (!k.keysym) {
      EXPECT_TRUE(posted.empty()) << label;
      continue;
    }
    ASSERT_EQ(posted.size(), 2U) << label;
    EXPECT_EQ(posted[0].kind, Kind::keyDown);
    EXPECT_EQ(posted[1].kind, Kind::keyUp);
    for (const auto& e : posted) {
      EXPECT_EQ(e.keysym, *k.keysym) << label;
      EXPECT_EQ(e.modifiers, k.modifiers) << label;
    }
  }
}

TEST(KeyCodesTest, NamesAreExactAndLowercase) {
  EXPECT_EQ(KeyCodes::map().size(), 76U);
  EXPECT_EQ(KeyCodes::code("return"), KeyCodes::code("enter"));
  EXPECT_EQ(KeyCodes::code("delete"), KeyCodes::code("backspace"));
  EXPECT_EQ(KeyCodes::code("esc"), KeyCodes::code("escape"));
  EXPECT_NE(KeyCodes::code("delete"), KeyCodes::code("forwarddelete"));
  EXPECT_EQ(KeyCodes::code("Return"), std::nullopt);
  EXPECT_EQ(KeyCodes::code("f12"), 0xffc9U);
  EXPECT_EQ(KeyCodes::code("pageup"), 0xff55U);
}

// With the guard, every pointer action checks where its press goes in the hold that posts it: an
// action whose press would reach a hidden application's window or this program's posts nothing and
// is refused, and the same actions elsewhere are posted as before.
TEST_F(InputDriverTest, PointerActionsOverHiddenOrOwnWindowsPostNothing) {
  Guarded desktop(*this, {"com.vault"});
  auto& workspace = desktop.workspace;
  auto& targets = desktop.targets;
  InputDriver& guarded = *desktop.driver;
  workspace.setApplications({{.pid = 10, .bundleId = "com.vault", .name = "Vault"}});
  workspace.setWindows(std::vector<platform::WindowEntry>{
      {.id = 4, .pid = workspace.ownPid(), .title = "Kelvo", .frame = {100, 100, 100, 100}},
      {.id = 5, .pid = 10, .title = "Vault", .frame = {300, 100, 100, 100}}});
  const auto actions = [&](InputDriving::Point at) {
    return std::vector<std::pair<const char*, std::function<void()>>>{
        {"move", [&, at] { guarded.move(at); }},
        {"click", [&, at] { guarded.click(at, Button::left, 2, {}); }},
        {"press", [&, at] { guarded.mouseDown(at, Button::left, std::nullopt); }},
        {"release", [&, at] { guarded.mouseUp(at, Button::left); }},
        {"scroll", [&, at] { guarded.scroll(at, 0, -80); }},
        {"drag",
         [&, at] {
           done = false;
           failure = nullptr;
           start(guarded.drag(at, {at.x + 300, at.y}, Button::left, 0, {}));
           advance(1ms);
           advance(1ms);
           ASSERT_TRUE(done);
           if (failure) std::rethrow_exception(failure);
         }},
    };
  };
  const std::pair<InputDriving::Point, AgentError> refused[] = {
      {{150, 150}, AgentError::kelvoUiProtected}, {{350, 150}, AgentError::hiddenAppActive}};
  for (const auto& [point, refusal] : refused) {
    for (const auto& [name, act] : actions(point)) {
      SCOPED_TRACE(name);
      refusedPostingNothing(act, refusal, targets);
    }
  }
  for (const auto& [name, act] : actions({50, 50})) {
    SCOPED_TRACE(name);
    events.clear();
    const std::size_t asked = targets.heldAsks();
    act();
    EXPECT_FALSE(events.events().empty());
    EXPECT_EQ(targets.heldAsks(), asked + 1) << "one check, in the hold";
  }
}

// With the guard, keys are posted only where they would not reach this program: not while its
// window has the keyboard (whichever application is active), and nothing at all while a pop-up of
// its own shows (the tray panel, a menu: it holds the keyboard and the pointer), however briefly.
TEST_F(InputDriverTest, KeysAndPressesWhileThisProgramHoldsTheKeyboardPostNothing) {
  Guarded desktop(*this, {});
  auto& workspace = desktop.workspace;
  auto& targets = desktop.targets;
  InputDriver& guarded = *desktop.driver;
  workspace.setApplications({{.pid = 10, .bundleId = "org.example.Editor", .name = "Editor"}});
  workspace.setWindows(std::vector<platform::WindowEntry>{
      {.id = 5, .pid = 10, .title = "Editor", .frame = {0, 0, 800, 600}}});
  workspace.activate(10);
  const auto typed = [&] {
    done = false;
    failure = nullptr;
    start(guarded.type("Tab", {}));
    advance(10ms);
    EXPECT_TRUE(done);
    if (failure) std::rethrow_exception(failure);
  };
  const auto own = workspace.ownPid();
  const std::pair<const char*, std::function<void()>> holds[] = {
      {"its window has the focus",
       [&] {
         targets.keysTo(platform::PressTarget{7, own, 7, own});
       }},
      {"its pop-up shows", [&] { workspace.setOwnPopupShown(8, true); }},
  };
  for (const auto& [how, hold] : holds) {
    SCOPED_TRACE(how);
    hold();
    std::vector<std::pair<const char*, std::function<void()>>> acts{
        {"keys", [&] { guarded.pressKeys({"space"}); }}, {"type", typed}};
    if (std::string(how) == "its pop-up shows") {
      acts.emplace_back("click elsewhere", [&] { guarded.click({50, 50}, Button::left, 1, {}); });
    }
    for (const auto& [name, act] : acts) {
      SCOPED_TRACE(name);
      refusedPostingNothing(act, AgentError::kelvoUiProtected, targets);
    }
    targets.keysToActiveWindow();
    workspace.setOwnPopupShown(8, false);
  }
  // Keys for the active application's window go there.
  events.clear();
  guarded.pressKeys({"space"});
  typed();
  EXPECT_EQ(ofKind(Kind::keyDown).size(), 1U);
  EXPECT_EQ(typedChunks(), std::vector<std::string>{"Tab"});
  EXPECT_EQ(targets.holds(), 0);
}

// The buttons left down for agents are let go of where the pointer is now (the owner's hand may
// have moved it), all of them or one connection's; a button let go of otherwise is no longer held.
TEST_F(InputDriverTest, HeldButtonsAreLetGoOfByHolderWhereThePointerIsNow) {
  driver.mouseDown({10, 10}, Button::left, "conn-a");
  driver.mouseDown({20, 20}, Button::right, "conn-b");
  driver.mouseDown({30, 30}, Button::middle, std::nullopt);
  pointer.moveTo({50, 60});
  events.clear();
  const auto released = [&] {
    std::vector<std::pair<InputEvents::Button, InputEvents::Point>> out;
    for (const auto& e : events.events()) {
      EXPECT_EQ(e.kind, Kind::release);
      out.emplace_back(e.button, e.at);
    }
    events.clear();
    return out;
  };
  using Released = std::vector<std::pair<InputEvents::Button, InputEvents::Point>>;
  driver.releaseHeldFor("conn-c");
  EXPECT_EQ(released(), Released{});
  driver.releaseHeldFor("conn-a");
  EXPECT_EQ(released(), (Released{{InputEvents::Button::left, {50, 60}}}));
  driver.releaseHeld();
  EXPECT_EQ(released(), (Released{{InputEvents::Button::right, {50, 60}},
                                  {InputEvents::Button::middle, {50, 60}}}));
  driver.releaseHeld();
  EXPECT_EQ(released(), Released{}) << "let go of once";

  const std::pair<const char*, std::function<void()>> lettingGo[] = {
      {"mouse up",
       [&] {
         driver.mouseUp({10, 10}, Button::left);
       }},
      {"click",
       [&] {
         driver.click({10, 10}, Button::left, 1, {});
       }},
      {"drag",
       [&] {
         start(driver.drag({10, 10}, {40, 10}, Button::left, 0, {}));
         advance(1ms);
         advance(1ms);
         ASSERT_TRUE(done);
       }},
  };
  for (const auto& [name, act] : lettingGo) {
    SCOPED_TRACE(name);
    driver.mouseDown({10, 10}, Button::left, "conn-a");
    act();
    events.clear();
    driver.releaseHeld();
    EXPECT_TRUE(events.events().empty());
  }
}

// Posted for the main thread, the release runs on the driver's executor; the driver's end lets go
// of what is still held, and a release posted before it then does nothing more.
TEST_F(InputDriverTest, ReleasesPostedAndAtTheDriversEnd) {
  auto own = std::make_unique<InputDriver>(events, pointer, time.monotonic(), io.get_executor());
  own->mouseDown({10, 10}, Button::left, "conn-a");
  events.clear();
  own->releaseHeldSoon("conn-b");
  own->releaseHeldSoon();
  EXPECT_TRUE(events.events().empty()) << "not on the caller's thread";
  io.poll();
  ASSERT_EQ(ofKind(Kind::release).size(), 1U);

  own->mouseDown({10, 10}, Button::left, "conn-a");
  own->releaseHeldSoon();
  events.clear();
  own.reset();
  ASSERT_EQ(ofKind(Kind::release).size(), 1U) << "the driver's end lets go";
  io.restart();
  io.poll();
  EXPECT_EQ(ofKind(Kind::release).size(), 1U);
}

TEST_F(InputDriverTest, TheCursorPositionIsWherePointerEventsWent) {
  EXPECT_EQ(driver.cursorPosition(), (InputDriving::Point{0, 0}));
  driver.move({120.5, 44});
  EXPECT_EQ(driver.cursorPosition(), (InputDriving::Point{120.5, 44}));
}

}  // namespace
}  // namespace kelvo
