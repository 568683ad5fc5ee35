#include "app/updater.hpp"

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
  };
  explicit FakeBackend(Record& record) : record(record) { ++record.created; }
  void start(WillInstallOnQuit callback) override {
    ++record.started;
    record.willInstallOnQuit = std::move(callback);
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
        io.get_executor());
  }
  FakeBackend::Record backend;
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
