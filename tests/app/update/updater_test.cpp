#include "app/update/updater.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/agent_state_fixture.hpp"

namespace kelvo {
namespace {

// Records what the updater asks of the framework and keeps its callback.
struct FakeBackend final : UpdateBackend {
  struct Record {
    int created = 0;
    int started = 0;
    int checks = 0;
    int quits = 0;
    WillInstallOnQuit willInstallOnQuit;
    CheckEnded checkEnded;
    InstallFailed installFailed;
  };
  explicit FakeBackend(Record& record) : record(record) { ++record.created; }
  void start(WillInstallOnQuit callback, CheckEnded ended) override {
    ++record.started;
    record.willInstallOnQuit = std::move(callback);
    record.checkEnded = std::move(ended);
  }
  void onInstallFailed(InstallFailed callback) override {
    record.installFailed = std::move(callback);
  }
  void checkNow() override { ++record.checks; }
  void willQuit() override { ++record.quits; }
  Record& record;
};

class UpdaterTest : public testing::AgentStateTest {
 protected:
  std::unique_ptr<Updater> makeUpdater(bool configured) {
    return std::make_unique<Updater>(
        configured, [this] { return std::make_unique<FakeBackend>(backend); }, agent(),
        io.get_executor(), time.continuous(),
        [this](const std::string& problem) { shown.push_back(problem); });
  }
  FakeBackend::Record backend;
  std::vector<std::string> shown;
};

TEST_F(UpdaterTest, WithoutTheKeyNothingIsSetUpOrOffered) {
  auto updater = makeUpdater(false);
  updater->start();
  updater->checkNow();
  updater->willQuit();
  EXPECT_FALSE(updater->canCheck());
  EXPECT_EQ(backend.created, 0);
}

TEST_F(UpdaterTest, StartCreatesOneBackendAndOffersChecks) {
  auto updater = makeUpdater(true);
  std::vector<bool> published;
  updater->canCheckChanged.connect([&](bool value) { published.push_back(value); });
  updater->checkNow();  // before start: nothing to ask
  updater->start();
  updater->start();
  updater->checkNow();
  updater->willQuit();
  EXPECT_TRUE(updater->canCheck());
  EXPECT_EQ(published, std::vector<bool>{true});
  EXPECT_EQ(backend.created, 1);
  EXPECT_EQ(backend.started, 1);
  EXPECT_EQ(backend.checks, 1);
  EXPECT_EQ(backend.quits, 1) << "the quit reaches the backend, which installs";
}

TEST_F(UpdaterTest, StagedUpdatePausesOnceAndLogsOneEntryPerNotice) {
  auto updater = makeUpdater(true);
  int pauseHooks = 0;
  agent().setOnPauseChanged([&](bool paused) { pauseHooks += paused ? 1 : 0; });
  updater->start();

  backend.willInstallOnQuit("1.10");
  EXPECT_FALSE(agent().paused()) << "effects belong on the main thread";
  settle();
  EXPECT_TRUE(agent().paused());
  EXPECT_EQ(pauseHooks, 1);
  ASSERT_EQ(agent().activity().size(), 1u);
  const ActivityEntry& entry = agent().activity().front();
  EXPECT_EQ(entry.kind, ActivityKind::update);
  EXPECT_NE(entry.summary.find("1.10"), std::string::npos) << entry.summary;
  EXPECT_FALSE(entry.connectionId || entry.note || entry.detail || entry.count || entry.agentName);

  backend.willInstallOnQuit("1.11");
  settle();
  EXPECT_EQ(agent().activity().size(), 2u);
  EXPECT_EQ(pauseHooks, 1) << "already paused: no second pause";
}

TEST_F(UpdaterTest, AnUpdateThatCouldNotBeInstalledIsLoggedWithItsReasonAndPausesNobody) {
  auto updater = makeUpdater(true);
  updater->start();
  ASSERT_TRUE(backend.installFailed);
  backend.installFailed("1.10", "Permission denied", false);
  backend.installFailed("1.10", "No space left on device", true);
  settle();
  EXPECT_FALSE(agent().paused());
  ASSERT_EQ(agent().activity().size(), 2u);
  std::string summaries;
  for (const ActivityEntry& entry : agent().activity()) {
    EXPECT_EQ(entry.kind, ActivityKind::update);
    EXPECT_NE(entry.summary.find("1.10"), std::string::npos) << entry.summary;
    summaries += entry.summary + "\n";
  }
  EXPECT_NE(summaries.find("Permission denied"), std::string::npos) << summaries;
  EXPECT_NE(summaries.find("No space left on device"), std::string::npos) << summaries;
}

TEST_F(UpdaterTest, ChecksAgainEveryIntervalUntilDestroyed) {
  auto updater = makeUpdater(true);
  updater->start();
  advance(Updater::kCheckInterval - std::chrono::minutes(1));
  EXPECT_EQ(backend.checks, 0) << "the backend checks at start by itself";
  advance(std::chrono::minutes(1));
  EXPECT_EQ(backend.checks, 1);
  advance(Updater::kCheckInterval);
  EXPECT_EQ(backend.checks, 2);
  updater.reset();
  advance(Updater::kCheckInterval * 2);
  EXPECT_EQ(backend.checks, 2);
}

TEST_F(UpdaterTest, OnlyAFailedCheckTheOwnerAskedForIsShownAndEveryFailureIsKept) {
  auto updater = makeUpdater(true);
  updater->start();
  const auto end = [&](std::optional<std::string> problem) {
    backend.checkEnded(std::move(problem));
    settle();
  };

  end("feed unreachable");  // the check at start
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(updater->lastCheckFailed(), "feed unreachable");

  updater->checkNow();
  end("signature refused");
  EXPECT_EQ(shown, std::vector<std::string>{"signature refused"});

  updater->checkNow();
  end(std::nullopt);
  EXPECT_EQ(updater->lastCheckFailed(), "signature refused") << "never cleared";

  advance(Updater::kCheckInterval);
  end("scheduled failure");
  EXPECT_EQ(shown.size(), 1u) << "the owner's check had ended: nothing more shown";
  EXPECT_EQ(updater->lastCheckFailed(), "scheduled failure");
}

TEST_F(UpdaterTest, NoticeAfterTheUpdaterIsGoneIsDropped) {
  auto updater = makeUpdater(true);
  updater->start();
  auto notice = backend.willInstallOnQuit;
  notice("2.0");
  updater.reset();
  settle();
  EXPECT_FALSE(agent().paused());
  EXPECT_TRUE(agent().activity().empty());
}

}  // namespace
}  // namespace kelvo
