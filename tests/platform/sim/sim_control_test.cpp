#include "platform/sim/sim_control.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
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
      {"  lock\r", SimCommand::lock},  // blanks and a CRLF ending are tolerated
      {"confirm", std::nullopt},
      {"", std::nullopt},
      {"network", std::nullopt},
      {"network  up", std::nullopt},
      {"HOTKEY", std::nullopt},
      {"lock now", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseSimCommand(c.line), c.command) << c.line;
}

// A FIFO in a fresh directory, a simulated desktop, and an io_context playing
// the main thread.
class SimControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_ + "/control";
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    backend_.pauseHotKey().registerKey([this] { ++presses_; });
    backend_.loginSession().events().connect([this](Event event) {
      events_.push_back(event);
      records_.push_back(backend_.loginSession().current());
    });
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
  int presses_ = 0;
  std::vector<Event> events_;
  std::vector<std::optional<Record>> records_;
  std::vector<bool> network_{};
};

TEST_F(SimControlTest, EveryCommandReachesTheDesktopInOrder) {
  auto control = SimControl::open(path_, backend_, main_.get_executor());
  ASSERT_TRUE(control) << control.error();

  write("hotkey\nlock\nnetwork down\nresign\nsleep\n");
  write("wake\nactivate\nunlock\nnetwork up\nhotkey\n");
  // The network updates are posted on by the monitor, so they come last.
  ASSERT_TRUE(runUntil([&] { return presses_ == 2 && network_.size() == 3; }));

  EXPECT_EQ(events_, (std::vector<Event>{Event::screenLocked, Event::sessionResignedActive,
                                         Event::willSleep, Event::didWake,
                                         Event::sessionBecameActive, Event::screenUnlocked}));
  // Each event sees the record it implies.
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
  write("notification action \nhotkey\n");
  ASSERT_TRUE(runUntil([&] { return presses_ == 1; }));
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
  EXPECT_EQ(presses_, 1);
  EXPECT_EQ(events_, (std::vector<Event>{Event::screenLocked}));
}

TEST_F(SimControlTest, WithoutASessionLockOnlyFiresTheEvent) {
  backend_.loginSession().setRecord(std::nullopt);
  auto control = SimControl::open(path_, backend_, main_.get_executor());
  ASSERT_TRUE(control) << control.error();
  write("lock\n");
  ASSERT_TRUE(runUntil([&] { return !events_.empty(); }));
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
