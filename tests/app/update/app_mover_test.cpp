#include "app/update/app_mover.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/agent_state_fixture.hpp"
#include "platform/localization.hpp"

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using AppLocation::Verdict;
using Kind = ConfirmationDecision::Kind;

const fs::path kInstalled = "/opt/kelvo/libexec/kelvo-agent/KelvoAgent";
const fs::path kBuild = "/home/o/src/build/KelvoAgent";

class AppMoverTest : public testing::AgentStateTest {
 protected:
  struct Question {
    std::string title, detail, allowTitle, denyTitle;
    std::int64_t timeoutMs = 0;
  };

  AppMover& mover() {
    if (!mover_) {
      mover_ = std::make_unique<AppMover>(AppMover::Services{
          .state = agent(),
          .main = io.get_executor(),
          .askChoice = [this](std::string title, std::string detail, std::string allowTitle,
                              std::string denyTitle,
                              std::int64_t timeoutMs) -> platform::Task<ConfirmationDecision> {
            questions.push_back({title, detail, allowTitle, denyTitle, timeoutMs});
            co_return answer;
          },
          .install =
              [this](const fs::path& from, const fs::path& to) {
                installs.emplace_back(from, to);
                return installSucceeds;
              },
          .relaunch = [this](const fs::path& program) { relaunched.push_back(program); },
      });
    }
    return *mover_;
  }

  ConfirmationDecision answer = ConfirmationDecision::denied();
  bool installSucceeds = true;
  std::vector<Question> questions;
  std::vector<std::pair<fs::path, fs::path>> installs;
  std::vector<fs::path> relaunched;
  std::unique_ptr<AppMover> mover_;
};

TEST_F(AppMoverTest, DecisionsAndWhatEachAnswerLeadsTo) {
  struct Case {
    const char* name;
    fs::path running;
    std::optional<std::string> installedVersion;
    ConfirmationDecision answer;
    bool installSucceeds;
    Verdict verdict;
    bool installs, relaunches, logsFailure;
  };
  const auto allowed = ConfirmationDecision::allowed(false);
  const auto denied = ConfirmationDecision::denied();
  const auto timedOut = ConfirmationDecision::timedOut();
  const Case cases[] = {
      {"installed copy", kInstalled, "1.0", allowed, true, Verdict::fine, false, false, false},
      {"same version", kBuild, "1.10", allowed, true, Verdict::openInstalledCopy, false, true,
       false},
      {"newer installed", kBuild, "2.0", denied, true, Verdict::openInstalledCopy, false, false,
       false},
      {"open, unanswered", kBuild, "2", timedOut, true, Verdict::openInstalledCopy, false, false,
       false},
      {"nothing installed", kBuild, std::nullopt, allowed, true, Verdict::offerMove, true, true,
       false},
      {"older installed", kBuild, "1.9", allowed, false, Verdict::offerMove, true, false, true},
      {"move refused", kBuild, "1.9", denied, false, Verdict::offerMove, false, false, false},
      {"move unanswered", kBuild, std::nullopt, timedOut, true, Verdict::offerMove, false, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    questions.clear();
    installs.clear();
    relaunched.clear();
    mover_.reset();
    answer = c.answer;
    installSucceeds = c.installSucceeds;
    const std::size_t entriesBefore = agent().activity().size();

    const Verdict verdict =
        mover().checkOnLaunch({c.running, kInstalled, "1.10", c.installedVersion});
    EXPECT_EQ(verdict, c.verdict);
    EXPECT_TRUE(questions.empty()) << "the question is asked in a later task";
    settle();

    if (verdict == Verdict::fine) {
      EXPECT_TRUE(questions.empty());
    } else {
      ASSERT_EQ(questions.size(), 1u);
      const std::string key =
          verdict == Verdict::openInstalledCopy ? "location.openInstalled" : "location.move";
      EXPECT_EQ(questions[0].title, L(key + ".title"));
      EXPECT_EQ(questions[0].detail, L(key + ".detail"));
      EXPECT_EQ(questions[0].allowTitle, L(key + ".allow"));
      EXPECT_EQ(questions[0].denyTitle, L("location.later"));
      EXPECT_EQ(questions[0].timeoutMs, 600'000);
    }
    EXPECT_EQ(installs.size(), c.installs ? 1u : 0u);
    if (c.installs && !installs.empty()) {
      EXPECT_EQ(installs[0], std::make_pair(kBuild, kInstalled));
    }
    EXPECT_EQ(relaunched,
              c.relaunches ? std::vector<fs::path>{kInstalled} : std::vector<fs::path>{});
    const auto& log = agent().activity();
    ASSERT_EQ(log.size(), entriesBefore + (c.logsFailure ? 1 : 0));
    if (c.logsFailure) {
      EXPECT_EQ(log.front().summary, L("location.move.failed"));
      EXPECT_EQ(log.front().kind, ActivityKind::system);
      EXPECT_FALSE(log.front().connectionId);
    }
  }
}

TEST_F(AppMoverTest, AnAnswerAfterTheMoverIsGoneLeadsNowhere) {
  answer = ConfirmationDecision::allowed(false);
  mover().checkOnLaunch({kBuild, kInstalled, "1", "1"});
  mover_.reset();
  settle();
  EXPECT_TRUE(relaunched.empty());
}

TEST(AppMoverOptionsTest, InstalledProgramToCheck) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {{}, AppLocation::installedProgramPath()},
      {{{"KELVO_SKIP_LOCATION_CHECK", "1"}}, std::nullopt},
      {{{"KELVO_SKIP_LOCATION_CHECK", ""}}, AppLocation::installedProgramPath()},
      {{{"KELVO_INSTALLED_PROGRAM", "/tmp/x/KelvoAgent"}}, fs::path("/tmp/x/KelvoAgent")},
      {{{"KELVO_INSTALLED_PROGRAM", "relative/KelvoAgent"}}, AppLocation::installedProgramPath()},
      {{{"KELVO_INSTALLED_PROGRAM", "/tmp/x/KelvoAgent"}, {"KELVO_SKIP_LOCATION_CHECK", "yes"}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = AppMover::installedProgramToCheck([&](const char* name) -> const char* {
      auto found = c.env.find(name);
      return found == c.env.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(got, c.expected);
  }
}

TEST(AppMoverVersionTest, InstalledVersionComesFromTheInfoFileBesideAnInstalledProgram) {
  testing::TempDir dir("kelvo-mover");
  const fs::path program = dir.path() / "KelvoAgent";
  EXPECT_EQ(AppMover::installedVersion(program), std::nullopt) << "nothing installed";
  dir.write("KelvoAgent.info.json", R"({"CFBundleShortVersionString": "1.10"})");
  EXPECT_EQ(AppMover::installedVersion(program), std::nullopt) << "an info file alone";
  dir.write("KelvoAgent", "#!/bin/sh\n");
  EXPECT_EQ(AppMover::installedVersion(program), "1.10");
  dir.write("KelvoAgent.info.json", R"({"CFBundleShortVersionString": 110})");
  EXPECT_EQ(AppMover::installedVersion(program), std::nullopt) << "not a text";
}

}  // namespace
}  // namespace kelvo
