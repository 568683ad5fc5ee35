#include "platform/settings_store.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace kelvo::platform {
namespace {

namespace fs = std::filesystem;

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { file_ = root_ / "config" / "kelvo" / "defaults.json"; }

  void seed(const std::string& text) {
    fs::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary) << text;
  }
  std::string fileText() const {
    std::ifstream in(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> folderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  static unsigned mode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
  }

  kelvo::testing::TempDir dir_{"kelvo-settings"};
  fs::path root_ = dir_.path();
  fs::path file_;
};

TEST_F(SettingsStoreTest, EveryTypeSurvivesAReopen) {
  const std::string binary("\x00\x01\xFF{\"a\":1}", 10);
  const SettingsValue::Array array = {SettingsValue(true),
                                      SettingsValue(3),
                                      SettingsValue(0.25),
                                      SettingsValue("t"),
                                      SettingsValue(SettingsData{binary}),
                                      SettingsValue(SettingsValue::Array{SettingsValue(1)})};
  {
    SettingsStore store(file_);
    EXPECT_TRUE(store.setBool("kelvo.showAgentCursor", false));
    EXPECT_TRUE(store.setString("KelvoMode", "cloud \xE2\x98\x81"));
    EXPECT_TRUE(store.setInteger("kelvo.recording.retentionDays",
                                 std::numeric_limits<std::int64_t>::min()));
    EXPECT_TRUE(store.setDouble("precise", 1.3927926388013963e-143));
    EXPECT_TRUE(store.setDouble("whole", 7.0));
    EXPECT_TRUE(store.setArray("list", array));
    EXPECT_TRUE(store.setData("kelvo.activity", binary));
    EXPECT_TRUE(store.setData("empty", ""));
  }
  const SettingsStore store(file_);
  EXPECT_EQ(store.getBool("kelvo.showAgentCursor"), false);
  EXPECT_EQ(store.getString("KelvoMode"), "cloud \xE2\x98\x81");
  EXPECT_EQ(store.getInteger("kelvo.recording.retentionDays"),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(store.getDouble("precise"), 1.3927926388013963e-143);
  EXPECT_EQ(store.getDouble("whole"), 7.0);
  EXPECT_EQ(store.getInteger("whole"), std::nullopt);  // a double stays a double
  EXPECT_EQ(store.getArray("list"), array);
  EXPECT_EQ(store.getData("kelvo.activity"), binary);
  EXPECT_EQ(store.getData("empty"), "");
  EXPECT_EQ(store.getBool("absent"), std::nullopt);
}

TEST_F(SettingsStoreTest, ReadsOnlyTheAskedTypeAndUnreadableValuesAsAbsent) {
  seed(R"({
    "flag": true, "count": 7, "ratio": 7.5, "big": 18446744073709551615, "huge": 1e400,
    "name": "x", "null": null, "object": {"a": 1},
    "roots": [{"$data": "AQI="}, {"$data": "AwQ="}],
    "mixed": [{"$data": "AQI="}, {"$data": "not base64!"}],
    "badData": {"$data": "AQI"}, "dataPlus": {"$data": "AQI=", "x": 1}
  })");
  const SettingsStore store(file_);
  EXPECT_EQ(store.getBool("count"), std::nullopt);
  EXPECT_EQ(store.getInteger("flag"), std::nullopt);
  EXPECT_EQ(store.getInteger("ratio"), std::nullopt);
  EXPECT_EQ(store.getDouble("count"), 7.0);  // integers widen to double
  EXPECT_EQ(store.getString("roots"), std::nullopt);
  EXPECT_EQ(store.getData("name"), std::nullopt);
  for (const char* unreadable : {"big", "huge", "null", "object", "mixed", "badData", "dataPlus"}) {
    EXPECT_EQ(store.get(unreadable), std::nullopt) << unreadable;
  }
  const auto roots = store.getArray("roots");
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->size(), 2u);
  EXPECT_EQ((*roots)[0].as<SettingsData>()->bytes, "\x01\x02");
  EXPECT_EQ((*roots)[1].as<SettingsData>()->bytes, "\x03\x04");
}

TEST_F(SettingsStoreTest, UnreadableEntriesSurviveARewriteUntouched) {
  seed(R"({"object": {"nested": [1, 2.5, null]}, "badData": {"$data": "%%"},
           "big": 18446744073709551615, "huge": 1e400, "null": null, "old": 1})");
  SettingsStore store(file_);
  EXPECT_TRUE(store.setInteger("new", 2));
  EXPECT_TRUE(store.remove("old"));
  const auto written = boost::json::parse(fileText());
  EXPECT_EQ(written,
            boost::json::parse(R"({"object": {"nested": [1, 2.5, null]}, "badData": {"$data": "%%"},
           "big": 18446744073709551615, "huge": 1e400, "null": null, "new": 2})"));
}

TEST_F(SettingsStoreTest, WritesReplaceTheFileWholeWithPrivateModes) {
  SettingsStore store(file_);
  EXPECT_TRUE(store.setString("a", "1"));
  EXPECT_TRUE(store.setString("a", "2"));
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"defaults.json"});  // no temporary files left
  EXPECT_EQ(mode(file_), 0600u);
  EXPECT_EQ(mode(file_.parent_path()), 0700u);
  EXPECT_EQ(mode(file_.parent_path().parent_path()), 0700u);
  EXPECT_EQ(boost::json::parse(fileText()), boost::json::parse(R"({"a": "2"})"));
}

TEST_F(SettingsStoreTest, ConcurrentSettersAllReachTheFile) {
  SettingsStore store(file_);
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&store, t] {
      for (int i = 0; i < 25; ++i) {
        store.setInteger("key." + std::to_string(t) + "." + std::to_string(i), i);
        (void)store.getInteger("key.0.0");
      }
    });
  }
  for (auto& writer : writers) writer.join();
  const auto written = boost::json::parse(fileText()).as_object();
  EXPECT_EQ(written.size(), 200u);
  const SettingsStore reopened(file_);
  EXPECT_EQ(reopened.getInteger("key.7.24"), 24);
  EXPECT_EQ(folderEntries().size(), 1u);
}

TEST_F(SettingsStoreTest, CoalescedChangesShareOneWriteAndNoneIsLost) {
  std::vector<std::function<void()>> scheduled;
  auto store = std::make_unique<SettingsStore>(file_);
  store->coalesceWrites(
      [&](std::function<void()> write) { scheduled.push_back(std::move(write)); });

  // One turn: three changes, one write asked for, nothing on disk yet.
  EXPECT_TRUE(store->setInteger("a", 1));
  EXPECT_TRUE(store->setInteger("b", 2));
  EXPECT_TRUE(store->remove("a"));
  EXPECT_EQ(store->getInteger("b"), 2);
  ASSERT_EQ(scheduled.size(), 1u);
  EXPECT_FALSE(fs::exists(file_));
  scheduled[0]();
  EXPECT_EQ(boost::json::parse(fileText()), boost::json::parse(R"({"b": 2})"));

  // The next turn asks again; flush() writes without waiting for it, and the
  // scheduled write then finds nothing to do.
  store->setInteger("c", 3);
  ASSERT_EQ(scheduled.size(), 2u);
  EXPECT_TRUE(store->flush());
  EXPECT_EQ(boost::json::parse(fileText()), boost::json::parse(R"({"b": 2, "c": 3})"));
  seed(R"({"outside": true})");
  scheduled[1]();
  EXPECT_EQ(fileText(), R"({"outside": true})");

  // A change still pending when the store goes is written by its destructor; a
  // write scheduled before then does nothing afterwards.
  store->setInteger("d", 4);
  ASSERT_EQ(scheduled.size(), 3u);
  store.reset();
  scheduled[2]();
  EXPECT_EQ(SettingsStore(file_).getInteger("d"), 4);
}

// A data value set for later is made by the write (on the writer's thread) or by a read, once;
// one replaced or removed before either is never made.
TEST_F(SettingsStoreTest, AValueSetForLaterIsMadeOnceWhereItIsNeeded) {
  std::vector<std::function<void()>> scheduled;
  SettingsStore store(file_);
  store.coalesceWrites([&](std::function<void()> write) { scheduled.push_back(std::move(write)); });
  int made = 0;
  const auto later = [&made](std::string bytes) {
    return [&made, bytes] {
      ++made;
      return bytes;
    };
  };
  ASSERT_TRUE(store.setDataLater("list", later("[1]")));
  ASSERT_TRUE(store.setDataLater("list", later("[1,2]")));  // replaces the first, unmade
  ASSERT_TRUE(store.setDataLater("gone", later("x")));
  ASSERT_TRUE(store.remove("gone"));
  EXPECT_EQ(made, 0);
  ASSERT_EQ(scheduled.size(), 1u);
  std::thread writer(scheduled[0]);
  writer.join();
  EXPECT_EQ(made, 1);
  EXPECT_EQ(SettingsStore(file_).getData("list"), "[1,2]");
  EXPECT_EQ(store.getData("gone"), std::nullopt);

  ASSERT_TRUE(store.setDataLater("list", later("[3]")));
  EXPECT_EQ(store.getData("list"), "[3]");
  EXPECT_EQ(store.getData("list"), "[3]");
  EXPECT_EQ(made, 2);
  ASSERT_TRUE(store.setDataLater("list", later("[4]")));
  ASSERT_TRUE(store.setData("list", "[5]"));
  EXPECT_TRUE(store.flush());
  EXPECT_EQ(made, 2);
  EXPECT_EQ(SettingsStore(file_).getData("list"), "[5]");
}

// Writes made on another thread while the changes go on: none takes an older state over a newer
// one, and flush() leaves the last change on disk.
TEST_F(SettingsStoreTest, WritesOnAnotherThreadKeepTheirOrder) {
  boost::asio::thread_pool writer(1);
  SettingsStore store(file_);
  store.coalesceWrites(
      [&](std::function<void()> write) { boost::asio::post(writer, std::move(write)); });
  for (int i = 1; i <= 300; ++i) {
    ASSERT_TRUE(store.setInteger("counter", i));
    if (i % 7 == 0) {
      ASSERT_TRUE(store.setString("note", std::to_string(i)));
    }
  }
  EXPECT_TRUE(store.flush());
  EXPECT_EQ(SettingsStore(file_).getInteger("counter"), 300);
  writer.join();  // the writes still queued find nothing newer to write
  EXPECT_EQ(SettingsStore(file_).getInteger("counter"), 300);
  EXPECT_EQ(SettingsStore(file_).getString("note"), "294");
}

TEST_F(SettingsStoreTest, AnUnreadableFileIsKeptAsideBeforeTheFirstWrite) {
  for (const std::string corrupt : {"{\"a\": tru", "[1, 2]", "\"\xFF\""}) {
    SCOPED_TRACE(corrupt);
    fs::remove_all(file_.parent_path());
    seed(corrupt);
    SettingsStore store(file_);
    EXPECT_EQ(store.get("a"), std::nullopt);
    EXPECT_EQ(fileText(), corrupt);  // reading alone changes nothing
    EXPECT_TRUE(store.setBool("b", true));
    EXPECT_EQ(store.getBool("b"), true);
    const auto entries = folderEntries();
    ASSERT_EQ(entries.size(), 2u);
    const fs::path aside =
        file_.parent_path() / (entries[0] == "defaults.json" ? entries[1] : entries[0]);
    EXPECT_EQ(aside.filename().string().rfind("defaults.json.unreadable-", 0), 0u);
    std::ifstream in(aside, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), corrupt);
    EXPECT_EQ(SettingsStore(file_).getBool("b"), true);
  }
}

// The program moves an unreadable file aside at start, so it can tell the owner where it is.
TEST_F(SettingsStoreTest, KeepingAnUnreadableFileAsideNamesWhereItWent) {
  seed("{\"a\": 1,}");  // one trailing comma of a hand edit
  SettingsStore store(file_);
  const auto kept = store.keepUnreadableAside();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->parent_path(), file_.parent_path());
  EXPECT_EQ(kept->filename().string().rfind("defaults.json.unreadable-", 0), 0u) << *kept;
  std::ifstream in(*kept, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"a\": 1,}");
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_EQ(store.keepUnreadableAside(), std::nullopt);  // once
  // The first write moves nothing more.
  EXPECT_TRUE(store.setBool("b", true));
  EXPECT_EQ(folderEntries().size(), 2u);

  // A file that reads, or none at all, is not moved.
  EXPECT_EQ(SettingsStore(file_).keepUnreadableAside(), std::nullopt);
  fs::remove(file_);
  EXPECT_EQ(SettingsStore(file_).keepUnreadableAside(), std::nullopt);
  EXPECT_EQ(folderEntries().size(), 1u);
}

// Root ignores permission bits, so the folder is made unusable by a file in its place.
TEST_F(SettingsStoreTest, AWriteErrorLeavesTheValueChangedInMemory) {
  fs::create_directories(root_ / "config");
  std::ofstream(root_ / "config" / "kelvo") << "a file, not a folder";
  SettingsStore store(file_);
  EXPECT_FALSE(store.setString("KelvoMode", "cloud"));
  EXPECT_EQ(store.getString("KelvoMode"), "cloud");
  EXPECT_FALSE(store.remove("KelvoMode"));
  EXPECT_EQ(store.get("KelvoMode"), std::nullopt);
}

TEST_F(SettingsStoreTest, RefusesValuesTheFileCannotHold) {
  SettingsStore store(file_);
  ASSERT_TRUE(store.setString("text", "kept"));
  SettingsValue deep = SettingsValue::Array{};
  for (int i = 0; i < 40; ++i) deep = SettingsValue::Array{deep};
  const std::vector<std::pair<std::string, SettingsValue>> refused = {
      {"text", SettingsValue("\xC3(")},
      {"text", SettingsValue(std::numeric_limits<double>::quiet_NaN())},
      {"text", SettingsValue(std::numeric_limits<double>::infinity())},
      {"text", SettingsValue(SettingsValue::Array{SettingsValue("ok"), SettingsValue("\xFF")})},
      {"text", deep},
      {"bad key \xFF", SettingsValue(1)},
  };
  for (const auto& [key, value] : refused) {
    EXPECT_FALSE(store.set(key, value));
  }
  EXPECT_EQ(store.getString("text"), "kept");
  EXPECT_EQ(SettingsStore(file_).getString("text"), "kept");
}

TEST_F(SettingsStoreTest, DataHoldingJsonBytesAsDocumented) {
  // The example of docs/settings.md.
  seed(R"({
  "KelvoMode": "cloud",
  "kelvo.showAgentCursor": false,
  "kelvo.recording.retentionDays": 14,
  "dev.kelvo.hiddenApps": ["org.gnome.Calculator"],
  "kelvo.connections": {"$data": "W3siaWQiOiJjb25uXzEifV0="}
})");
  const SettingsStore store(file_);
  EXPECT_EQ(store.getData("kelvo.connections"), R"([{"id":"conn_1"}])");
  EXPECT_EQ(store.getInteger("kelvo.recording.retentionDays"), 14);
  EXPECT_EQ(store.getArray("dev.kelvo.hiddenApps"),
            SettingsValue::Array{SettingsValue("org.gnome.Calculator")});
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SettingsStorePath, FollowsTheEnvironment) {
  ScopedEnv home("HOME", "/home/owner");
  {
    ScopedEnv file("KELVO_SETTINGS_FILE", "/tmp/seeded.json");
    ScopedEnv config("XDG_CONFIG_HOME", "/xdg");
    EXPECT_EQ(SettingsStore::defaultPath(), "/tmp/seeded.json");
  }
  ScopedEnv file("KELVO_SETTINGS_FILE", nullptr);
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/xdg");
    EXPECT_EQ(SettingsStore::defaultPath(), "/xdg/kelvo/defaults.json");
  }
  ScopedEnv relative("XDG_CONFIG_HOME", "relative");  // not absolute: ignored
  EXPECT_EQ(SettingsStore::defaultPath(), "/home/owner/.config/kelvo/defaults.json");
}

}  // namespace
}  // namespace kelvo::platform
