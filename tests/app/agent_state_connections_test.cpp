// Granted connections: grant, revoke, rename, scope checks, forget, restore.

#include <fstream>
#include <string>
#include <vector>

#include "app/agent_state_fixture.hpp"
#include "app/stored_list.hpp"
#include "platform/localization.hpp"
#include "protocol/agent_error.hpp"

namespace kelvo::testing {
namespace {

GrantedConnection conn(std::string id, std::string name, std::vector<AgentScope> scopes = {}) {
  return {.id = std::move(id),
          .platformName = std::move(name),
          .scopes = std::move(scopes),
          .policy = {}};
}

std::string repeated(std::string_view unit, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

constexpr std::string_view kSentinel = "untouched";

class ConnectionsTest : public AgentStateTest {
 protected:
  // Replaces the stored value, so a test can tell whether an operation wrote.
  void markStored(std::string_view key) { seed(key, kSentinel); }
  bool wrote(std::string_view key) const { return settings->getData(key) != kSentinel; }
};

TEST_F(ConnectionsTest, GrantStoresWritesAndLogsWithTheScopeList) {
  observing();
  agent().grant(conn("c1", "Acme", {AgentScope::input, AgentScope::screen}));

  ASSERT_TRUE(agent().connection("c1"));
  const boost::json::value list = stored(AgentState::kConnectionsKey);
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.get_array().size(), 1u);
  const boost::json::object& object = list.get_array()[0].as_object();
  EXPECT_EQ(object.at("id"), "c1");
  EXPECT_EQ(object.at("platformName"), "Acme");
  EXPECT_EQ(object.at("scopes"), (boost::json::array{"input", "screen"}));
  EXPECT_EQ(object.at("policy").as_object().at("version"), 2);
  EXPECT_FALSE(object.contains("shareRecordings"));

  const ActivityEntry& entry = agent().activity().front();
  EXPECT_EQ(entry.summary, L("activity.connectionGranted"));
  EXPECT_EQ(entry.platformName, "Acme");
  EXPECT_EQ(entry.kind, ActivityKind::connection);
  EXPECT_EQ(entry.connectionId, "c1");
  EXPECT_EQ(entry.note, shortList(std::vector{AgentScope::screen, AgentScope::input}));
}

TEST_F(ConnectionsTest, RegrantReplacesTheConnectionAndClearsTheSharingAnswer) {
  agent().grant(conn("c1", "Old"));
  agent().setShareRecordings(true, "c1");
  agent().grant(conn("c1", "New"));
  EXPECT_EQ(agent().connections().size(), 1u);
  EXPECT_EQ(agent().connection("c1")->platformName, "New");
  EXPECT_FALSE(agent().connection("c1")->shareRecordings);
  ASSERT_EQ(agent().activity().size(), 2u);
  EXPECT_EQ(agent().activity()[0].note, "") << "no scopes give the empty note";
}

TEST_F(ConnectionsTest, RevokeRemovesWritesAndLogsOnlyAKnownId) {
  agent().grant(conn("c1", "Acme"));
  markStored(AgentState::kConnectionsKey);
  int notified = 0;
  agent().signals().connections.connect([&](const AgentState::Connections&) { ++notified; });

  agent().revoke("nope");
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(wrote(AgentState::kConnectionsKey));
  EXPECT_EQ(agent().activity().size(), 1u);

  agent().revoke("c1");
  EXPECT_TRUE(agent().connections().empty());
  EXPECT_EQ(stored(AgentState::kConnectionsKey), boost::json::array{});
  ASSERT_EQ(agent().activity().size(), 2u);
  EXPECT_EQ(agent().activity()[0].summary, L("activity.connectionRevoked"));
  EXPECT_EQ(agent().activity()[0].platformName, "Acme");
  EXPECT_EQ(agent().activity()[0].connectionId, "c1");
}

TEST_F(ConnectionsTest, RenameTrimsAndLimitsNamesInGraphemeClusters) {
  // "e" + combining acute: one character, three bytes.
  const std::string accented = "e\xCC\x81";
  struct Case {
    std::string raw;
    std::optional<std::string> applied;  // nothing: skipped
  };
  const std::vector<Case> cases = {
      {" \n Acme Cloud\t\r\n", "Acme Cloud"},
      {"", std::nullopt},
      {" \n\t\xE2\x80\xA8", std::nullopt},  // white space and a line separator only
      {repeated(accented, 200), repeated(accented, 200)},
      {repeated(accented, 201), std::nullopt},
      {repeated("a", 200) + "  ", repeated("a", 200)},
      {repeated("a", 201), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw.substr(0, 12));
    agent().grant(conn("c1", "Start"));
    agent().renameConnections({{"c1", c.raw}, {"unknown", "Ignored"}});
    EXPECT_EQ(agent().connection("c1")->platformName, c.applied.value_or("Start"));
    EXPECT_FALSE(agent().connection("unknown"));
  }
}

TEST_F(ConnectionsTest, RenameCarriesTheActivityLogAlong) {
  agent().grant(conn("c1", "Old"));
  agent().grant(conn("c2", "Other"));
  agent().log("Older", "by id, older name", {.connectionId = "c1"});
  agent().log("Old", "no id, old name");
  agent().log("Other", "other connection", {.connectionId = "c2"});
  agent().log("Old", "unnamed connection", {.connectionId = "c9"});
  markStored(AgentState::kConnectionsKey);

  agent().renameConnections({{"c1", "New"}});

  EXPECT_TRUE(wrote(AgentState::kConnectionsKey));
  std::map<std::string, std::string> names;
  for (const ActivityEntry& entry : agent().activity()) names[entry.summary] = entry.platformName;
  EXPECT_EQ(names["by id, older name"], "New");
  EXPECT_EQ(names["no id, old name"], "New");
  EXPECT_EQ(names["unnamed connection"], "New") << "shows the old name of a renamed connection";
  EXPECT_EQ(names["other connection"], "Other");
  for (const ActivityEntry& entry : agent().activity()) {
    if (entry.connectionId == "c2") {
      EXPECT_EQ(entry.platformName, "Other");
    }
  }
  const boost::json::value log = stored(AgentState::kActivityKey);
  EXPECT_EQ(log.get_array()[0].as_object().at("platformName"), "New");
}

TEST_F(ConnectionsTest, RenameToTheSameNameOnlyRewritesTheLog) {
  agent().grant(conn("c1", "Same"));
  agent().log("Stale", "entry", {.connectionId = "c1"});
  markStored(AgentState::kConnectionsKey);
  markStored(AgentState::kActivityKey);

  agent().renameConnections({{"c1", "Same"}});
  EXPECT_FALSE(wrote(AgentState::kConnectionsKey));
  EXPECT_TRUE(wrote(AgentState::kActivityKey));
  EXPECT_EQ(agent().activity()[0].platformName, "Same");

  markStored(AgentState::kActivityKey);
  agent().renameConnections({{"c1", "Same"}});
  EXPECT_FALSE(wrote(AgentState::kActivityKey)) << "nothing changed";
}

TEST_F(ConnectionsTest, SetScopesAndSharingWriteEvenForAnUnknownId) {
  agent().grant(conn("c1", "A", {AgentScope::screen}));
  const std::size_t entries = agent().activity().size();
  agent().setScopes({AgentScope::files}, "c1");
  agent().setShareRecordings(false, "c1");
  EXPECT_EQ(agent().connection("c1")->scopes, std::vector{AgentScope::files});
  EXPECT_EQ(agent().connection("c1")->shareRecordings, false);
  EXPECT_EQ(stored(AgentState::kConnectionsKey).get_array()[0].as_object().at("shareRecordings"),
            false);

  for (const auto& apply :
       {std::function<void()>([&] { agent().setScopes({}, "x"); }),
        std::function<void()>([&] { agent().setShareRecordings(true, "x"); })}) {
    markStored(AgentState::kConnectionsKey);
    apply();
    EXPECT_TRUE(wrote(AgentState::kConnectionsKey));
  }
  EXPECT_EQ(agent().activity().size(), entries);
}

TEST_F(ConnectionsTest, ForgetConnectionsEmptiesTheListOnce) {
  markStored(AgentState::kConnectionsKey);
  agent().forgetConnections();
  EXPECT_FALSE(wrote(AgentState::kConnectionsKey));
  EXPECT_TRUE(agent().activity().empty());

  agent().grant(conn("c1", "A"));
  agent().grant(conn("c2", "B"));
  agent().forgetConnections();
  EXPECT_TRUE(agent().connections().empty());
  EXPECT_TRUE(agent().currentState().grantedScopes.empty());
  EXPECT_EQ(stored(AgentState::kConnectionsKey), boost::json::array{});
  EXPECT_EQ(agent().activity().size(), 3u);
  EXPECT_EQ(agent().activity()[0].summary, L("activity.connectionsReset"));
  EXPECT_EQ(agent().activity()[0].platformName, L("activity.thisMac"));
}

TEST_F(ConnectionsTest, RestoreTakesTheLaterOfTwoIdsAndRejectsTheWholeListForOneBadRecord) {
  const std::string policy = R"("policy":{})";
  seed(AgentState::kConnectionsKey,
       R"([{"id":"c1","platformName":"First","scopes":["screen"],)" + policy +
           R"(},{"id":"c1","platformName":"Second","scopes":[],)" + policy + "}]");
  observing();
  ASSERT_EQ(agent().connections().size(), 1u);
  EXPECT_EQ(agent().connection("c1")->platformName, "Second");
  EXPECT_FALSE(agent().connection("c1")->shareRecordings);
  EXPECT_EQ(agent().currentState().grantedScopes.size(), 1U);
  EXPECT_TRUE(agent().currentState().grantedScopes.contains("c1"));

  for (const std::string bad :
       {R"({"id":"c2","platformName":"P","scopes":[]})",
        R"({"id":"c2","platformName":"P","scopes":["camera"],"policy":{}})",
        R"({"id":"c2","platformName":"P","scopes":[],"policy":{"confirmShell":"no"}})"}) {
    relaunch();
    seed(AgentState::kConnectionsKey,
         R"([{"id":"c1","platformName":"A","scopes":[],"policy":{}},)" + bad + "]");
    observing();
    EXPECT_TRUE(agent().connections().empty()) << bad;
  }
}

TEST_F(ConnectionsTest, AnUnreadableStoredListIsKeptAsideBeforeItIsReplaced) {
  // A scope a newer version knows makes the whole list unreadable here.
  const std::string newer = R"([{"id":"c1","platformName":"A","scopes":["screen"],"policy":{}},)"
                            R"({"id":"c2","platformName":"B","scopes":["telepathy"],"policy":{}}])";
  seed(AgentState::kConnectionsKey, newer);
  observing();
  EXPECT_TRUE(agent().connections().empty());
  agent().grant(conn("c3", "C"));
  EXPECT_EQ(storedCount(AgentState::kConnectionsKey), 1u);

  const std::string side = stored::unreadableKey(AgentState::kConnectionsKey);
  EXPECT_EQ(side, "kelvo.connections.unreadable");
  const auto kept = settings->getArray(side);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ(*kept->front().as<platform::SettingsData>(), platform::SettingsData{newer});

  // The same text again is kept once; another one is added after it.
  for (const std::string& text : {newer, newer, std::string("[1]")}) {
    state.reset();
    seed(AgentState::kConnectionsKey, text);
    observing();
  }
  const auto after = settings->getArray(side);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 2u);
  EXPECT_EQ(*after->back().as<platform::SettingsData>(), platform::SettingsData{"[1]"});
}

TEST_F(ConnectionsTest, AStoredEntryTheStoreCannotReadIsKeptAsideBeforeItIsReplaced) {
  // Bad base64, then values of other types: the entry's own JSON text is what is kept.
  for (const std::string entry : {R"({"$data":"@@@@"})", R"("a text")", R"([1,2])", "42"}) {
    {
      std::ofstream file(settings->path(), std::ios::trunc);
      file << R"({")" << AgentState::kConnectionsKey << R"(": )" << entry << "}";
    }
    relaunch();
    observing();
    EXPECT_TRUE(agent().connections().empty()) << entry;
    agent().grant(conn("c3", "C"));
    EXPECT_EQ(storedCount(AgentState::kConnectionsKey), 1u) << entry;

    relaunch();
    const auto kept = settings->getArray(stored::unreadableKey(AgentState::kConnectionsKey));
    ASSERT_TRUE(kept) << entry;
    ASSERT_EQ(kept->size(), 1u) << entry;
    EXPECT_EQ(*kept->front().as<platform::SettingsData>(), platform::SettingsData{entry});
  }
}

}  // namespace
}  // namespace kelvo::testing
