// The stored queued-command policy, its immediate decisions and the waiting-count wording.

#include "service/queue_policy.hpp"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/localization.hpp"
#include "platform/settings_store.hpp"
#include "service/queue_wording.hpp"
#include "support/temp_dir.hpp"

namespace kelvo {
namespace {

namespace fs = std::filesystem;

class QueuePolicyTest : public ::testing::Test {
 protected:
  fs::path file() const { return dir_.path() / "defaults.json"; }

  testing::TempDir dir_{"kelvo-queue"};
};

TEST_F(QueuePolicyTest, OnlyTheExactStoredTextsSelectAnotherPolicyThanAsk) {
  platform::SettingsStore defaults(file());
  EXPECT_EQ(loadQueuePolicy(defaults), QueuePolicy::ask) << "absent";
  const struct {
    platform::SettingsValue stored;
    QueuePolicy expected;
  } cases[] = {
      {"auto", QueuePolicy::auto_}, {"never", QueuePolicy::never}, {"ask", QueuePolicy::ask},
      {"Auto", QueuePolicy::ask},   {"NEVER", QueuePolicy::ask},   {" auto", QueuePolicy::ask},
      {"", QueuePolicy::ask},       {true, QueuePolicy::ask},      {1, QueuePolicy::ask},
  };
  for (const auto& row : cases) {
    defaults.set(kQueuePolicyKey, row.stored);
    EXPECT_EQ(loadQueuePolicy(defaults), row.expected);
  }
}

TEST_F(QueuePolicyTest, SavedPoliciesReadBackFromDisk) {
  for (QueuePolicy policy : kQueuePolicyAllCases) {
    {
      platform::SettingsStore defaults(file());
      saveQueuePolicy(policy, defaults);
    }
    platform::SettingsStore reopened(file());
    EXPECT_EQ(loadQueuePolicy(reopened), policy);
    EXPECT_EQ(queuePolicyFromRawValue(*reopened.getString(kQueuePolicyKey)), policy);
  }
  EXPECT_EQ(queuePolicyFromRawValue("Ask"), std::nullopt);
}

TEST(QueuePolicy, ImmediateDecisionsKeepTheOrder) {
  const std::vector<std::string> ids{"c", "a", "b"};
  EXPECT_EQ(immediateDecision(QueuePolicy::ask, ids), std::nullopt);
  EXPECT_EQ(immediateDecision(QueuePolicy::auto_, ids), (QueueDecision{ids, {}}));
  EXPECT_EQ(immediateDecision(QueuePolicy::never, ids), (QueueDecision{{}, ids}));
  EXPECT_EQ(immediateDecision(QueuePolicy::auto_, {}), (QueueDecision{}));
}

TEST(QueuePolicy, TitlesAreLocalised) {
  EXPECT_EQ(title(QueuePolicy::ask), L("queue.policy.ask"));
  EXPECT_EQ(title(QueuePolicy::auto_), L("queue.policy.auto"));
  EXPECT_EQ(title(QueuePolicy::never), L("queue.policy.never"));
  for (QueuePolicy policy : kQueuePolicyAllCases) {
    EXPECT_EQ(title(policy).rfind("queue.", 0), std::string::npos) << "the key has a text";
  }
}

TEST(QueueWording, OneIsSingularEverythingElsePlural) {
  EXPECT_EQ(QueueWording::waiting(1), L("queue.waiting.one"));
  EXPECT_EQ(QueueWording::waiting(0), L("queue.waiting.other", 0));
  EXPECT_EQ(QueueWording::waiting(12), L("queue.waiting.other", 12));
  EXPECT_NE(QueueWording::waiting(12).find("12"), std::string::npos);
  EXPECT_NE(QueueWording::waiting(0).find('0'), std::string::npos);
}

TEST(QueueWording, EachCommandSaysItsKindBeforeItsSummary) {
  const std::string shell = L("queue.kind.shell");
  struct Case {
    std::string type;
    std::string summary;
    std::string shown;
  };
  const Case cases[] = {
      {"shell.run", "List files", L("queue.command", shell, "List files")},
      {"shell", "List files", L("queue.command", shell, "List files")},
      {"shell", "shell", shell},  // the summary was only the type
      {"shell", "", shell},
      {"screenshot", "screenshot", L("queue.kind.screenshot")},
      {"urls.open", "The docs", L("queue.command", L("queue.kind.urls"), "The docs")},
      // Types of no known family are shown as the service wrote them.
      {"shellfish.run", "Boil", L("queue.command", "shellfish.run", "Boil")},
      {"browser.go", "browser.go", "browser.go"},
      {"", "Tidy up", "Tidy up"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QueueWording::command(
                  {.commandId = "q", .type = c.type, .summary = c.summary, .expiresAt = {}}),
              c.shown)
        << c.type << " / " << c.summary;
  }
  EXPECT_NE(shell.find("Shell"), std::string::npos);
}

}  // namespace
}  // namespace kelvo
