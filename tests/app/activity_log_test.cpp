// The activity log over its storage: what each change tells the storage, and the settings
// storage keeping the stored text equal to the whole log's encoding while it encodes only
// what changed.

#include "app/activity_log.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings_activity_storage.hpp"
#include "platform/localization.hpp"
#include "platform/settings_store.hpp"
#include "platform/virtual_clock.hpp"
#include "protocol/json_coding.hpp"
#include "protocol/json_value.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using Change = ActivityLogStorage::Change;

// The log kept in memory: what it was told, in order.
class MemoryActivityStorage final : public ActivityLogStorage {
 public:
  std::vector<ActivityEntry> load() override { return stored; }
  void store(const std::vector<ActivityEntry>& entries, Change change) override {
    stored = entries;
    changes.push_back(change);
  }

  std::vector<ActivityEntry> stored;
  std::vector<Change> changes;
};

ActivityEntry storedEntry(int index) {
  char id[64];
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", index);
  ActivityEntry entry;
  entry.id = id;
  entry.platformName = "P";
  entry.summary = std::to_string(index);
  return entry;
}

std::string encoded(const std::vector<ActivityEntry>& entries) {
  return json::serialize(json::toJson(entries));
}

TEST(ActivityLogTest, EachChangeReachesTheStorageBeforeItIsPublished) {
  platform::VirtualTime time;
  MemoryActivityStorage storage;
  for (int i = 0; i < 510; ++i) storage.stored.push_back(storedEntry(i));
  std::vector<std::size_t> published;
  std::vector<Change> told;
  ActivityLog log(storage, time.wall(), [&](const ActivityLog::Entries& entries, Change change) {
    EXPECT_EQ(storage.stored.size(), storage.changes.empty() ? 510u : entries.size());
    published.push_back(entries.size());
    told.push_back(change);
  });

  log.restore();
  EXPECT_EQ(log.entries().size(), 510u) << "taken as stored";
  EXPECT_TRUE(storage.changes.empty()) << "restoring stores nothing";

  log.logLooked("Acme", "c1", "Ada", time.wall().now());
  log.logLooked("Acme", "c1", "Ada", time.wall().now() + 1s);
  log.rename({{"c9", "Other"}}, {});
  log.rename({{"c1", "Acme 2"}}, {{"P", "Q"}});
  EXPECT_EQ(storage.changes,
            (std::vector<Change>{Change::added, Change::newestChanged, Change::replaced}))
      << "a rename that changes no entry stores nothing";
  EXPECT_EQ(published, (std::vector<std::size_t>{510, 500, 500, 500, 500}));
  // Views redraw what the publication says changed: restored and renamed lists are new lists.
  EXPECT_EQ(told, (std::vector<Change>{Change::replaced, Change::added, Change::newestChanged,
                                       Change::replaced, Change::replaced}));
  EXPECT_EQ(storage.stored, log.entries());
  EXPECT_EQ(log.entries().front().count, 2);
  EXPECT_EQ(log.entries().front().platformName, "Acme 2");
  EXPECT_EQ(log.entries().back().summary, "498");
  EXPECT_EQ(log.entries().back().platformName, "Q");
}

class SettingsActivityStorageTest : public ::testing::Test {
 protected:
  void open() {
    log.reset();
    storage.reset();
    settings = std::make_unique<platform::SettingsStore>(file);
    storage = std::make_unique<SettingsActivityStorage>(*settings);
    log = std::make_unique<ActivityLog>(*storage, time.wall(), nullptr);
    log->restore();
  }
  std::optional<std::string> stored() const {
    return settings->getData(SettingsActivityStorage::kKey);
  }

  TempDir dir{"kelvo-activity"};
  std::filesystem::path file = dir.path() / "defaults.json";
  platform::VirtualTime time;
  std::unique_ptr<platform::SettingsStore> settings;
  std::unique_ptr<SettingsActivityStorage> storage;
  std::unique_ptr<ActivityLog> log;
};

// Every change, however the storage came to its text, stores what encoding the whole log gives.
TEST_F(SettingsActivityStorageTest, TheStoredTextIsAlwaysTheWholeLogEncoded) {
  {
    platform::SettingsStore seed(file);
    std::vector<ActivityEntry> entries;
    for (int i = 0; i < 505; ++i) entries.push_back(storedEntry(i));
    seed.setData(SettingsActivityStorage::kKey, encoded(entries));
  }
  open();
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"a new entry over a longer stored log", [&] { log->log("Acme", "typed"); }},
      {"a look", [&] { log->logLooked("Acme", "c1", "Ada", time.wall().now()); }},
      {"a look folded", [&] { log->logLooked("Acme", "c1", "Ada", time.wall().now()); }},
      {"a rename",
       [&] {
         log->rename({{"c1", "Acme 2"}}, {{"P", "Q"}});
       }},
      {"an entry at the cap", [&] { log->log("Acme", "clicked", {.note = "1 action"}); }},
      {"an entry with text to escape", [&] { log->log("A\"\\", "line\nnext\x01 \xC3\xA9"); }},
  };
  for (const auto& [what, step] : steps) {
    SCOPED_TRACE(what);
    step();
    EXPECT_EQ(stored(), encoded(log->entries()));
  }
  EXPECT_EQ(log->entries().size(), 500u);
  open();
  EXPECT_EQ(stored(), encoded(log->entries())) << "read back as written";
}

// A settings file as the program wrote it before the log had a class of its own: four entries
// (one without a kind, a folded look with a count, texts to escape), times with fractions.
constexpr std::string_view kFileFromBefore =
    "{\n  \"kelvo.activity\": "
    R"({"$data":"W3siaWQiOiIwQjcxMzA2Ny0wMzlCLTQxNTUtODVFMi0zOThDNTAyMDk1MjQiLCJhdCI6Nzg4OTE4NDA0LjQ5MTU2NywicGxhdGZvcm1OYW1lIjoiT2xkIFN0eWxlIiwic3VtbWFyeSI6Ik5vIGtpbmQgZ2l2ZW4ifSx7ImlkIjoiNTg0NENFMjYtQzc5RC00RkVCLUFFMzEtNDc5Q0EwODA3NEMwIiwiYXQiOjc4ODkxODQwNC40ODQ1NjcsInBsYXRmb3JtTmFtZSI6IktlbHZvIiwic3VtbWFyeSI6IlBhdXNlZCIsImtpbmQiOiJtYWMifSx7ImlkIjoiN0NERjNEODEtRkQzMS00QTQ2LTg4QUUtMEU5RjQzRjQ2MjRDIiwiYXQiOjc4ODkxODQwNC4yMzQ1NjcsInBsYXRmb3JtTmFtZSI6IkFjbWUgQWdlbnRzIiwic3VtbWFyeSI6Ikxvb2tlZCBhdCB0aGUgc2NyZWVuIiwia2luZCI6InNjcmVlbiIsImNvbm5lY3Rpb25JZCI6ImMxIiwiY291bnQiOjIsImFnZW50TmFtZSI6IkFkYSJ9LHsiaWQiOiJGODE3MkFCRi04NjJGLTRBRkEtOTA0Ni1BOEY4NURCMjRBNDgiLCJhdCI6Nzg4OTE4NDAwLCJwbGF0Zm9ybU5hbWUiOiJBY21lIEFnZW50cyIsInN1bW1hcnkiOiJDbGlja2VkIFwiU2VuZFwiIGluIE1haWxcblx0dGFiIFx1MDAwMSDDvG7DryDwn5iAIiwia2luZCI6ImFjdGlvbnMiLCJjb25uZWN0aW9uSWQiOiJjMSIsIm5vdGUiOiIzIGFjdGlvbnMiLCJkZXRhaWwiOiJjbGljayg0MTIsIDMxOCk7IHR5cGUgXCJoZWxsb1wiIiwiYWdlbnROYW1lIjoiQWRhIn1d"})"
    "\n}\n";

TEST_F(SettingsActivityStorageTest, AStoredLogFromBeforeReadsBackAndIsWrittenBackIdentically) {
  std::ofstream(file) << kFileFromBefore;
  open();
  const std::optional<std::string> before = stored();
  ASSERT_TRUE(before);
  ASSERT_EQ(log->entries().size(), 4u);
  EXPECT_EQ(log->entries()[0].summary, "No kind given");
  EXPECT_FALSE(log->entries()[0].kind);
  EXPECT_EQ(log->entries()[2].count, 2);
  EXPECT_EQ(log->entries()[3].summary,
            "Clicked \"Send\" in Mail\n\ttab \x01 \xC3\xBCn\xC3\xAF \xF0\x9F\x98\x80");
  EXPECT_EQ(encoded(log->entries()), *before);

  log->rename({{"c7", "Other"}}, {});
  settings->flush();
  std::ifstream reread(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reread), {}), kFileFromBefore)
      << "nothing changed, nothing written";

  log->log("Acme", "new");
  EXPECT_EQ(*stored(),
            "[" + json::serialize(json::toJson(log->entries().front())) + "," + before->substr(1))
      << "the stored entries follow the new one unchanged";
}

}  // namespace
}  // namespace kelvo::testing
