#include "platform/sim/sim_control.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/login_session_printing.hpp"
#include "platform/sim/sim_backend.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::platform {
namespace {

using Event = LoginSessionEvent;
using Record = LoginSessionRecord;

TEST(SimCommandLines, NameTheCommandsAndNothingElse) {
  struct Case {
    const char* line;
    std::optional<SimCommand> command;
  };
  const Case cases[] = {
      {"hotkey", SimCommand::hotKey},
      {"network up", SimCommand::networkUp},
      {"network down", SimCommand::networkDown},
      {"sleep", SimCommand::sleep},
      {"wake", SimCommand::wake},
      {"lock", SimCommand::lock},
      {"unlock", SimCommand::unlock},
      {"resign", SimCommand::resign},
      {"activate", SimCommand::activate},
      {"confirm allow", SimCommand::confirmAllow},
      {"confirm allow remember", SimCommand::confirmAllowRemember},
      {"confirm deny", SimCommand::confirmDeny},
      {"confirm close", SimCommand::confirmClose},
      {"typed", SimCommand::typed},
      {"  lock\r", SimCommand::lock},  // blanks and a CRLF ending are tolerated
      {"confirm", std::nullopt},
      {"", std::nullopt},
      {"network", std::nullopt},
      {"network  up", std::nullopt},
      {"HOTKEY", std::nullopt},
      {"lock now", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseSimCommand(c.line), c.command) << c.line;

  using std::chrono::milliseconds;
  const std::pair<const char*, std::optional<milliseconds>> holds[] = {
      {"busy 2000", milliseconds(2000)},
      {" busy 0\r", milliseconds(0)},
      {"busy 60000", milliseconds(60000)},
      {"busy 60001", std::nullopt},
      {"busy 999999999999", std::nullopt},
      {"busy -5", std::nullopt},
      {"busy", std::nullopt},
      {"busy 2s", std::nullopt},
  };
  for (const auto& [line, hold] : holds) EXPECT_EQ(parseSimBusy(line), hold) << line;
}

TEST(SimCommandLines, TypedReportsTheBytesTypedSoFar) {
  SimBackend backend;
  ::testing::internal::CaptureStderr();
  reportTyped(backend);
  backend.inputEvents().typeText("héllo");
  backend.inputEvents().pressKey(0x61, 0);
  backend.inputEvents().typeText(" you");
  reportTyped(backend);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "KelvoAgent sim: typed 0\nKelvoAgent sim: typed 10\n");
}

// A FIFO in a fresh directory, a simulated desktop, and an io_context playing
// the main thread.
class SimControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_ + "/control";
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    backend_.pauseHotKey().registerKey([this] { ++presses_; });
    backend_.loginSession().setArrivalHandler([this](Event event) {
      std::lock_guard lock(arrivalsMutex_);
      arrivals_.push_back(event);
      records_.push_back(backend_.loginSession().current());
    });
    backend_.loginSession().events().connect([this](Event event) { events_.push_back(event); });
    backend_.networkPathMonitor().start(main_.get_executor(),
                                        [this](bool usable) { network_.push_back(usable); });
    main_.run();  // the first network update
    main_.restart();
  }

  // Writes `text` through a writer of its own, which is closed again.
  void write(const std::string& text) {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }

  // Runs the main thread until `done` holds, for at most 5 s.
  bool runUntil(const std::function<bool()>& done) {
    auto guard = boost::asio::make_work_guard(main_);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < limit) {
      main_.run_one_for(std::chrono::milliseconds(100));
    }
    return done();
  }

  kelvo::testing::TempDir dir_{"kelvo-sim-control"};
  std::string folder_ = dir_.path().string();
  std::string path_;
  boost::asio::io_context main_;
  SimBackend backend_;
  // The key and the session's arrivals come on the pipe's reading thread.
  std::atomic<int> presses_ = 0;
  std::mutex arrivalsMutex_;
  std::vector<Event> arrivals_;
  std::vector<std::optional<Record>> records_;
  std::vector<Event> events_;  // on the main thread
  std::vector<bool> network_{};
};

TEST_F(SimControlTest, EveryCommandReachesTheDesktopInOrder) {
  auto control = SimControl::open(path_, backend_, main_.get_executor());
  ASSERT_TRUE(control) << control.error();

  write("hotkey\nlock\nnetwork down\nresign\nsleep\n");
  write("wake\nactivate\nunlock\nnetwork up\nhotkey\n");
  // The network updates are posted on by the monitor, so they come last.
  ASSERT_TRUE(
      runUntil([&] { return presses_ == 2 && network_.size() == 3 && events_.size() == 6; }));

  const std::vector<Event> order{Event::screenLocked,        Event::sessionResignedActive,
                                 Event::willSleep,           Event::didWake,
                                 Event::sessionBecameActive, Event::screenUnlocked};
  EXPECT_EQ(events_, order);
  std::lock_guard lock(arrivalsMutex_);
  EXPECT_EQ(arrivals_, order);
  // Each event arrives with the record it implies.
  EXPECT_EQ(records_, (std::vector<std::optional<Record>>{
                          Record{.screenLocked = true, .onConsole = true},
                          Record{.screenLocked = true, .onConsole = false},
                          Record{.screenLocked = true, .onConsole = false},
                          Record{.screenLocked = true, .onConsole = false},
                          Record{.screenLocked = true, .onConsole = true},
                          Record{.screenLocked = false, .onConsole = true},
                      }));
  EXPECT_EQ(network_, (std::vector<bool>{true, false, true}));
}

// The key and the session's events are received on the pipe's own thread, as the real ones are
// on threads of their own: they arrive while the main thread does not run, and only their
// delivery to events() waits for it.
TEST_F(SimControlTest, TheKeyAndTheSessionsEventsArriveWhileTheMainThreadIsHeld) {
  auto control = SimControl::open(path_, backend_, main_.get_executor());
  ASSERT_TRUE(control) << control.error();
  write("busy 50\nhotkey\nsleep\nhotkey\n");
  const auto arrived = [&] {
    std::lock_guard lock(arrivalsMutex_);
    return presses_ == 2 && arrivals_.size() == 1;
  };
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!arrived() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(arrived());
  EXPECT_TRUE(events_.empty());
  ASSERT_TRUE(runUntil([&] { return !events_.empty(); }));
  EXPECT_EQ(events_, std::vector<Event>{Event::willSleep});
}

TEST_F(SimControlTest, ConfirmCommandsAnswerTheFrontPanel) {
  using Answer = QuestionPanel::Answer;
  auto& panels = backend_.questionPanels();
  std::vector<std::pair<Answer, bool>> answers;
  auto ask = [&](bool showsRemember) {
    auto panel = panels.make({.title = "t", .showsRemember = showsRemember});
    panel->show(
        [&answers](Answer answer, bool remember) { answers.emplace_back(answer, remember); });
    return panel;
  };
  auto back = ask(true);
  auto front = ask(false);
  applySimCommand(backend_, SimCommand::confirmAllowRemember);  // the box is not shown
  front->hide();
  applySimCommand(backend_, SimCommand::confirmAllowRemember);
  applySimCommand(backend_, SimCommand::confirmDeny);
  applySimCommand(backend_, SimCommand::confirmClose);
  back->hide();
  applySimCommand(backend_, SimCommand::confirmAllow);  // no panel left: nothing happens
  EXPECT_EQ(answers, (std::vector<std::pair<Answer, bool>>{{Answer::allow, false},
                                                           {Answer::allow, true},
                                                           {Answer::deny, false},
                                                           {Answer::close, false}}));
}

TEST_F(SimControlTest, NotificationActionPressesTheNewestNotificationOfferingIt) {
  std::vector<std::string> pressed;
  std::vector<std::string> others;
  auto& notifications = backend_.userNotifications();
  for (const char* id : {"older", "newer"}) {
    notifications.post(
        id, "T", "B", {{"run", "Run"}, {"never", "Never"}},
        [&pressed, id](const std::string& key) { pressed.push_back(std::string(id) + ":" + key); });
  }
  auto control = SimControl::open(path_, backend_, main_.get_executor(),
                                  [&](const std::string& line) { others.push_back(line); });
  ASSERT_TRUE(control) << control.error();
  write("notification action never\nnotification action run\nnotification action run\n");
  // The network update, the last on the main thread, shows the lines before it were carried out.
  write("notification action \nnetwork down\n");
  ASSERT_TRUE(runUntil([&] { return network_.size() == 2; }));
  // Each notification answers once; a third press finds none.
  EXPECT_EQ(pressed, (std::vector<std::string>{"newer:never", "older:run"}));
  EXPECT_EQ(others, (std::vector<std::string>{"notification action"}));
}

TEST_F(SimControlTest, IgnoresUnknownAndOverlongLinesAndJoinsSplitWrites) {
  auto control = SimControl::open(path_, backend_, main_.get_executor());
  ASSERT_TRUE(control) << control.error();

  write("jump\n" + std::string(10000, 'x') + "hotkey\n");  // one overlong line, no press
  write("hot");
  write("key\nlock\n");  // a line split over two writers
  ASSERT_TRUE(runUntil([&] { return !events_.empty(); }));
  std::lock_guard lock(arrivalsMutex_);
  EXPECT_EQ(presses_, 1);
  EXPECT_EQ(events_, (std::vector<Event>{Event::screenLocked}));
}

TEST_F(SimControlTest, WithoutASessionLockOnlyFiresTheEvent) {
  backend_.loginSession().setRecord(std::nullopt);
  auto control = SimControl::open(path_, backend_, main_.get_executor());
  ASSERT_TRUE(control) << control.error();
  write("lock\n");
  ASSERT_TRUE(runUntil([&] { return !events_.empty(); }));
  std::lock_guard lock(arrivalsMutex_);
  EXPECT_EQ(records_, (std::vector<std::optional<Record>>{std::nullopt}));
}

TEST_F(SimControlTest, RefusesAMissingPathOrAPlainFile) {
  EXPECT_FALSE(SimControl::open(folder_ + "/missing", backend_, main_.get_executor()));
  const std::string plain = folder_ + "/plain";
  ::close(::open(plain.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
  auto control = SimControl::open(plain, backend_, main_.get_executor());
  ASSERT_FALSE(control);
  EXPECT_NE(control.error().find("not a FIFO"), std::string::npos) << control.error();
}

TEST_F(SimControlTest, StopsPromptlyWhileWaitingAndPostsNothingAfterwards) {
  auto control = SimControl::open(path_, backend_, main_.get_executor());
  ASSERT_TRUE(control) << control.error();
  const auto before = std::chrono::steady_clock::now();
  control->reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));

  // The FIFO has no reader now: a writer that does not block finds none.
  EXPECT_LT(::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC), 0);
  EXPECT_EQ(main_.poll(), 0u);
}

}  // namespace
}  // namespace kelvo::platform
