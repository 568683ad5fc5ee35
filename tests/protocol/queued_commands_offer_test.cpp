// Reading "queue.offer" parameters and handing offers over through the inbox.

#include "protocol/queued_commands_offer.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "platform/localization.hpp"
#include "protocol/queue_offer_inbox.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;

std::optional<QueuedCommandsOffer> parse(std::string_view json) {
  return QueuedCommandsOffer::parse(boost::json::parse(json).as_object());
}

TEST(QueuedCommandsOffer, ReadsAFullOffer) {
  const auto offer = parse(R"({"connectionId": "c1", "platformName": "Acme", "extra": 1,
      "commands": [
        {"commandId": "a", "type": "shell.run", "summary": "List files",
         "expiresAt": "2026-01-01T00:00:01.500Z"},
        {"commandId": "b", "type": "screenshot"},
        {"commandId": "c", "type": "", "summary": ""},
        {"commandId": "d", "type": "t", "summary": 7, "expiresAt": "2026-01-01T00:00:01Z"},
        {"commandId": "e", "type": "t", "expiresAt": "2026-01-01T02:00:00.0+02:00"},
        {"commandId": "f", "type": "t", "expiresAt": 1767225600}]})");
  ASSERT_TRUE(offer);
  const base::WallTime newYear{1'767'225'600s};
  const std::vector<QueuedCommandInfo> expected{
      {"a", "shell.run", "List files", newYear + 1500ms},
      {"b", "screenshot", "screenshot", std::nullopt},  // no summary: the type
      {"c", "", "", std::nullopt},                      // an empty summary stays empty
      {"d", "t", "t", std::nullopt},  // without a fraction of a second: no date, still offered
      {"e", "t", "t", newYear},
      {"f", "t", "t", std::nullopt},
  };
  EXPECT_EQ(offer->connectionId, "c1");
  EXPECT_EQ(offer->platformName, "Acme");
  EXPECT_EQ(offer->commands, expected);
}

TEST(QueuedCommandsOffer, PlatformNameFallsBackToTheGenericName) {
  for (const char* json : {R"({"connectionId": "c1", "commands": []})",
                           R"({"connectionId": "c1", "commands": [], "platformName": null})"}) {
    const auto offer = parse(json);
    ASSERT_TRUE(offer) << json;
    EXPECT_EQ(offer->platformName, L("common.platform"));
    EXPECT_NE(offer->platformName, "common.platform") << "the key has a text";
    EXPECT_TRUE(offer->commands.empty()) << "an empty list is an offer of nothing";
  }
}

TEST(QueuedCommandsOffer, OneBadCommandRefusesTheWholeOffer) {
  for (
      const char* json : {
          R"({"commands": []})",
          R"({"connectionId": "", "commands": []})",
          R"({"connectionId": 5, "commands": []})",
          R"({"connectionId": "c1"})",
          R"({"connectionId": "c1", "commands": {}})",
          R"({"connectionId": "c1", "commands": [{"commandId": "a", "type": "t"}, "b"]})",
          R"({"connectionId": "c1", "commands": [{"commandId": "a", "type": "t"}, {"type": "t"}]})",
          R"({"connectionId": "c1", "commands": [{"commandId": "", "type": "t"}]})",
          R"({"connectionId": "c1", "commands": [{"commandId": "a", "type": 3}]})",
          R"({"connectionId": "c1", "commands": [{"commandId": "a"}]})",
      }) {
    EXPECT_FALSE(parse(json)) << json;
  }
}

class QueueOfferInboxTest : public ::testing::Test {
 protected:
  void TearDown() override { QueueOfferInbox::setHandler({}); }
};

TEST_F(QueueOfferInboxTest, AnOfferWithoutHandlerIsDropped) {
  ASSERT_FALSE(QueueOfferInbox::handler());
  EXPECT_NO_THROW(QueueOfferInbox::deliver(QueuedCommandsOffer{"c1", "Acme", {}}));
}

TEST_F(QueueOfferInboxTest, TheHandlerRunsOutsideTheLockAndMayReplaceItself) {
  std::vector<std::string> seen;
  QueueOfferInbox::setHandler([&](const QueuedCommandsOffer& offer) {
    seen.push_back("first " + offer.connectionId);
    // Would deadlock if the box's lock were held while the handler runs.
    QueueOfferInbox::setHandler(
        [&](const QueuedCommandsOffer& next) { seen.push_back("second " + next.connectionId); });
  });
  QueueOfferInbox::deliver(QueuedCommandsOffer{"c1", "Acme", {}});
  QueueOfferInbox::deliver(QueuedCommandsOffer{"c2", "Acme", {}});
  EXPECT_EQ(seen, (std::vector<std::string>{"first c1", "second c2"}));
}

}  // namespace
}  // namespace kelvo
