#include <cmath>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "protocol/agents_update.hpp"
#include "protocol/connection_grant.hpp"
#include "protocol/connection_names.hpp"
#include "protocol/json_value.hpp"
#include "protocol/live_agent.hpp"
#include "protocol/model_checks.hpp"

namespace kelvo {
namespace {

using namespace testing::models;

boost::json::object paramsOf(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value && value->is_object()) << text;
  return value && value->is_object() ? value->get_object() : boost::json::object();
}

std::optional<AgentsUpdate> decodeText(std::string_view text) {
  return decodeAgentsUpdate(paramsOf(text));
}

constexpr const char* kAlice =
    R"({"name": "Alice", "ref": "a1", "since": "2024-05-01T12:00:00.250Z"})";

TEST(AgentModelsTest, AgentsUpdateDecodesTheWholeUpdate) {
  const auto update = decodeText(
      R"({"holder": {"name": "Alice", "ref": "a1", "since": "2024-05-01T12:00:00.250Z",)"
      R"( "task": "", "connectionId": "c1", "color": "red"},)"
      R"( "waiting": [{"name": "Bob", "ref": "b", "since": "s"}, {"name": "Cy", "ref": "c",)"
      R"( "since": "s", "task": "Filing"}], "paused": [], "extra": 1})");
  ASSERT_TRUE(update);
  ASSERT_TRUE(update->holder);
  EXPECT_EQ(update->holder->connectionID, "c1");
  EXPECT_EQ(update->holder->task, "");  // the model keeps an empty task as it is
  ASSERT_EQ(update->waiting.size(), 2U);
  EXPECT_EQ(update->waiting[0].ref, "b");
  EXPECT_EQ(update->waiting[1].task, "Filing");
  EXPECT_TRUE(update->paused.empty());
  expectRoundTrip(*update);
}

TEST(AgentModelsTest, AgentsUpdateIsStrict) {
  const std::string alice = kAlice;
  struct Case {
    std::string params;
    bool decodes;
  };
  const Case cases[] = {
      {R"({"waiting": [], "paused": []})", true},
      {R"({"holder": null, "waiting": [], "paused": []})", true},
      {R"({"holder": )" + alice + R"(, "waiting": [], "paused": [)" + alice + "]}", true},
      {"{}", false},
      {R"({"holder": )" + alice + "}", false},
      {R"({"waiting": [], "paused": null})", false},
      {R"({"waiting": null, "paused": []})", false},
      {R"({"waiting": {}, "paused": []})", false},
      {R"({"waiting": [], "paused": [{"ref": "a1", "since": "s"}]})", false},
      {R"({"waiting": [], "paused": [{"name": "A", "since": "s"}]})", false},
      {R"({"waiting": [], "paused": [{"name": "A", "ref": "a1"}]})", false},
      {R"({"waiting": [], "paused": [{"name": "A", "ref": "a1", "since": 1714564800}]})", false},
      {R"({"waiting": [{"name": 5, "ref": "a1", "since": "s"}], "paused": []})", false},
      {R"({"waiting": [], "paused": [], "holder": {"name": "A", "ref": "r", "since": "s",)"
       R"( "task": 3}})",
       false},
      {R"({"waiting": [null], "paused": []})", false},
      {R"({"waiting": [], "paused": [], "holder": "Alice"})", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeText(c.params).has_value(), c.decodes) << c.params;
  }
  expectReadFailure<AgentsUpdate>(
      R"({"waiting": [], "paused": [)" + alice + R"(, {"name": "A", "ref": "a1"}]})",
      Kind::keyNotFound, "paused[1].since");
}

TEST(AgentModelsTest, ParamsThatCannotBeWrittenDecodeToNothing) {
  // Params built in code, not from the wire: the same refusal as a failed reading.
  boost::json::object badText = paramsOf(R"({"waiting": [], "paused": []})");
  badText["holder"] = boost::json::object{{"name", "\xc3"}, {"ref", "r"}, {"since", "s"}};
  EXPECT_EQ(decodeAgentsUpdate(badText), std::nullopt);
  boost::json::object badNumber = paramsOf(R"({"waiting": [], "paused": []})");
  badNumber["extra"] = std::nan("");
  EXPECT_EQ(decodeAgentsUpdate(badNumber), std::nullopt);
}

TEST(AgentModelsTest, AgentsWithoutOptionalKeysWriteThreeKeys) {
  const HolderClass holder{std::nullopt, "Alice", "a1", "2024-05-01T12:00:00Z", std::nullopt};
  EXPECT_EQ(keysOf(jsonData(holder)), (Keys{"name", "ref", "since"}));
  const LiveAgent live{std::nullopt, "Alice", "a1", "2024-05-01T12:00:00Z", std::nullopt};
  EXPECT_EQ(keysOf(jsonData(live)), (Keys{"name", "ref", "since"}));
  expectRoundTrip(LiveAgent{"c1", "Alice", "a1", "s", "Reading mail"});
  EXPECT_EQ(decode<LiveAgent>(kAlice).since, "2024-05-01T12:00:00.250Z");
  expectReadFailure<LiveAgent>(R"({"name": "A", "ref": "r", "since": "s", "connectionId": 1})",
                               Kind::typeMismatch, "connectionId");
}

TEST(AgentModelsTest, ConnectionNamesAndGrants) {
  testing::expectVocabulary<Scope>(6, "clipboard", "shell");
  EXPECT_EQ(json::fromRawValue<Scope>("Screen"), std::nullopt);

  expectRoundTrip(ConnectionNames{{{"c1", "Acme"}, {"c1", "Acme 2"}}});
  EXPECT_EQ(decode<ConnectionNames>(R"({"connections": []})"), ConnectionNames{});
  expectReadFailure<ConnectionNames>(R"({})", Kind::keyNotFound, "connections");
  expectReadFailure<ConnectionNames>(
      R"({"connections": [{"connectionId": "c1", "platformName": "A"}, {"connectionId": "c2"}]})",
      Kind::keyNotFound, "connections[1].platformName");
  expectReadFailure<ConnectionNames>(R"({"connections": [7]})", Kind::typeMismatch,
                                     "connections[0]");

  const ConnectionGrant grant = decode<ConnectionGrant>(
      R"({"connectionId": "c1", "platformName": "Acme", "scopes": ["screen", "input"]})");
  EXPECT_EQ(grant.scopes, (std::vector<Scope>{Scope::screen, Scope::input}));
  expectRoundTrip(grant);
  expectReadFailure<ConnectionGrant>(
      R"({"connectionId": "c1", "platformName": "Acme", "scopes": ["screen", "Screen"]})",
      Kind::dataCorrupted, "scopes[1]");
}

}  // namespace
}  // namespace kelvo
