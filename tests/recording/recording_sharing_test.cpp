#include "recording/recording_sharing.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/localization.hpp"
#include "recording/upload_fixture.hpp"

namespace kelvo {
namespace {

using platform::Task;

class RecordingSharingTest : public ::testing::Test {
 protected:
  void poll() {
    io.restart();
    io.poll();
  }
  // Starts `task`; its result lands in `result` once it ends.
  void start(Task<bool> task, std::optional<bool>& result) {
    boost::asio::co_spawn(io, std::move(task),
                          [&result](std::exception_ptr, bool value) { result = value; });
    poll();
  }
  // Answers the open questions with `answer`.
  void answer(ConfirmationDecision decision) {
    this->decision = decision;
    gate->open();
    poll();
  }

  boost::asio::io_context io;
  std::unique_ptr<testing::Gate> gate = std::make_unique<testing::Gate>(io);
  ConfirmationDecision decision = ConfirmationDecision::timedOut();
  std::vector<std::string> questions;  // titles
  std::vector<std::pair<std::string, bool>> sent;
  bool serviceAccepts = true;
  std::vector<RecordingGrant> grants{
      {.id = "c1", .platformName = "Acme", .scopes = {AgentScope::record}, .shareRecordings = {}},
      {.id = "c2", .platformName = "Beta", .scopes = {AgentScope::record}, .shareRecordings = true},
      {.id = "c3", .platformName = "Gamma", .scopes = {AgentScope::screen}, .shareRecordings = {}},
  };
  std::vector<RecordingLogEntry> log;
  RecordingSharing sharing{RecordingSharing::Services{
      .main = io.get_executor(),
      .connections = {.grants = [this] { return grants; },
                      .setShareRecordings =
                          [this](const std::string& id, bool shared) {
                            for (auto& grant : grants) {
                              if (grant.id == id) grant.shareRecordings = shared;
                            }
                          },
                      .log = [this](RecordingLogEntry entry) { log.push_back(std::move(entry)); }},
      .askChoice = [this](std::string title, std::string, std::string, std::string,
                          std::int64_t timeoutMs) -> Task<ConfirmationDecision> {
        EXPECT_EQ(timeoutMs, 300000);
        questions.push_back(std::move(title));
        co_await gate->wait();
        co_return decision;
      },
      .sendSharing = [this](std::string id, bool shared) -> Task<bool> {
        sent.emplace_back(std::move(id), shared);
        co_return serviceAccepts;
      },
  }};
};

TEST_F(RecordingSharingTest, AskUndecidedAsksOnlyUndecidedRecordingConnections) {
  sharing.askUndecided();
  poll();
  EXPECT_EQ(questions, std::vector<std::string>{L("recording.share.title", "Acme")});
}

TEST_F(RecordingSharingTest, SecondQuestionForTheSameConnectionReturnsFalseAtOnce) {
  std::optional<bool> first, second;
  start(sharing.ask("c1"), first);
  start(sharing.ask("c1"), second);
  EXPECT_EQ(second, false);
  EXPECT_FALSE(first);
  EXPECT_EQ(questions.size(), 1U);
  answer(ConfirmationDecision::allowed(false));
  EXPECT_EQ(first, true);
}

// What the owner's answer and the service's acceptance leave behind.
TEST_F(RecordingSharingTest, AnswersStoreLogAndTellTheService) {
  struct Case {
    const char* name;
    ConfirmationDecision decision;
    bool accepts;
    bool result;
    std::optional<bool> stored;
    std::size_t sent;
    std::optional<std::string> logged;
  };
  const Case cases[] = {
      {"denied", ConfirmationDecision::denied(), true, false, false, 0, std::nullopt},
      {"timed out", ConfirmationDecision::timedOut(), true, false, std::nullopt, 0, std::nullopt},
      {"allowed", ConfirmationDecision::allowed(false), true, true, true, 1,
       L("recording.share.allowedLog")},
      {"allowed, refused by the service", ConfirmationDecision::allowed(false), false, false,
       std::nullopt, 1, L("recording.share.failed")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    grants[0].shareRecordings = std::nullopt;
    gate = std::make_unique<testing::Gate>(io);
    sent.clear();
    log.clear();
    serviceAccepts = c.accepts;
    std::optional<bool> result;
    start(sharing.ask("c1"), result);
    answer(c.decision);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(grants[0].shareRecordings, c.stored);
    EXPECT_EQ(sent.size(), c.sent);
    EXPECT_EQ(log.empty() ? std::nullopt : std::optional(log[0].summary), c.logged);
  }
}

TEST_F(RecordingSharingTest, WithdrawingNeedsTheService) {
  std::optional<bool> result;
  serviceAccepts = false;
  start(sharing.set("c2", false), result);
  EXPECT_EQ(grants[1].shareRecordings, true);
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0], (RecordingLogEntry{L("activity.app"), L("recording.share.failed"), {}}));

  serviceAccepts = true;
  log.clear();
  grants.erase(grants.begin() + 1);  // revoked meanwhile: the service is told all the same
  start(sharing.set("c2", false), result);
  EXPECT_EQ(sent.back(), (std::pair<std::string, bool>{"c2", false}));
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0],
            (RecordingLogEntry{L("common.platform"), L("recording.share.stoppedLog"), "c2"}));
}

}  // namespace
}  // namespace kelvo
