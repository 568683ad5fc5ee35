#include "ui/activity_presentation.hpp"

#include <QDateTime>

#include "platform/localization.hpp"
#include "ui_fixture.hpp"

namespace kelvo::testing {
namespace {

using ActivityPresentationTest = UiTest;

base::WallTime at(const char* iso, const QTimeZone& zone) {
  const QDateTime time = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
  QDateTime local(time.date(), time.time(), zone);
  return base::WallTime(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
}

TEST_F(ActivityPresentationTest, FiltersKeepEntriesByResolvedKind) {
  struct Case {
    std::optional<ActivityKind> kind;
    std::string platform;
    bool agents, terminal, mac;
  };
  const Case cases[] = {
      {ActivityKind::actions, "Acme", true, false, false},
      {ActivityKind::terminal, "Acme", true, true, false},
      {ActivityKind::screen, "Acme", true, false, false},
      {ActivityKind::queue, "Acme", true, false, false},
      {ActivityKind::mac, "Acme", false, false, true},
      {ActivityKind::server, "Acme", false, false, true},
      {ActivityKind::connection, "Acme", false, false, true},
      {ActivityKind::recording, "Acme", false, false, true},
      {ActivityKind::update, "Acme", false, false, true},
      {ActivityKind::system, "Acme", false, false, true},
      // Old entries without a kind: the program's own name makes them system entries.
      {std::nullopt, L("activity.system"), false, false, true},
      {std::nullopt, "Acme", true, false, false},
  };
  for (const auto& c : cases) {
    auto e = entry("x", c.kind);
    e.platformName = c.platform;
    SCOPED_TRACE(c.platform + " " + (c.kind ? std::to_string(int(*c.kind)) : "none"));
    EXPECT_TRUE(matches(ActivityFilter::all, e));
    EXPECT_EQ(matches(ActivityFilter::agents, e), c.agents);
    EXPECT_EQ(matches(ActivityFilter::terminal, e), c.terminal);
    EXPECT_EQ(matches(ActivityFilter::mac, e), c.mac);
  }
  EXPECT_EQ(activityFilterFromRawValue("mac"), ActivityFilter::mac);
  EXPECT_EQ(activityFilterFromRawValue("Mac"), std::nullopt);
}

TEST_F(ActivityPresentationTest, SymbolsFollowKindAndKnownSummaries) {
  struct Case {
    std::optional<ActivityKind> kind;
    std::string summary;
    std::string platform;
    std::string symbol;
  };
  const Case cases[] = {
      {ActivityKind::actions, "x", "Acme", "cursorarrow"},
      {ActivityKind::terminal, "x", "Acme", "terminal"},
      {ActivityKind::screen, "x", "Acme", "eye"},
      {ActivityKind::queue, "x", "Acme", "clock"},
      {ActivityKind::mac, L("activity.mac.asleep"), "Acme", "moon"},
      {ActivityKind::mac, L("activity.mac.woke"), "Acme", "sun.max"},
      {ActivityKind::mac, L("activity.mac.locked"), "Acme", "lock"},
      {ActivityKind::mac, L("activity.mac.unlocked"), "Acme", "lock.open"},
      // Stored under another language: no key matches.
      {ActivityKind::mac, "Ordinateur en veille", "Acme", "desktopcomputer"},
      {ActivityKind::server, L("activity.connectionLost"), "Acme", "wifi.slash"},
      {ActivityKind::server, L("activity.tokenRejected"), "Acme", "lock.slash"},
      {ActivityKind::server, L("activity.updateRequired"), "Acme", "arrow.down.circle"},
      {ActivityKind::server, "Verbindung verloren", "Acme", "cloud"},
      {ActivityKind::connection, "x", "Acme", "checkmark.shield"},
      {ActivityKind::recording, "x", "Acme", "record.circle"},
      {ActivityKind::update, "x", "Acme", "arrow.down.circle"},
      {ActivityKind::system, "x", "Acme", "gearshape"},
      {std::nullopt, "x", L("activity.system"), "gearshape"},
      {std::nullopt, "x", "Acme", "cursorarrow"},
  };
  for (const auto& c : cases) {
    auto e = entry(c.summary, c.kind);
    e.platformName = c.platform;
    EXPECT_EQ(ActivityPresentation::symbol(e), c.symbol) << c.summary;
  }
}

TEST_F(ActivityPresentationTest, SubtitleJoinsThePartsPresent) {
  const std::string sep = L("list.separator");
  auto e = entry("x", ActivityKind::actions);
  EXPECT_EQ(ActivityPresentation::subtitle(e), "Acme");
  e.count = 1;
  e.note = "";
  EXPECT_EQ(ActivityPresentation::subtitle(e), "Acme");
  e.count = 2;
  e.note = "in Files";
  e.agentName = "Ada";
  EXPECT_EQ(ActivityPresentation::subtitle(e),
            "Ada" + sep + "Acme" + sep + "in Files" + sep + L("activity.times", 2));
}

TEST_F(ActivityPresentationTest, DetailsAndTimes) {
  auto e = entry("x", ActivityKind::terminal);
  EXPECT_FALSE(ActivityPresentation::hasDetail(e));
  e.detail = "";
  EXPECT_FALSE(ActivityPresentation::hasDetail(e));
  e.detail = "ls";
  EXPECT_TRUE(ActivityPresentation::hasDetail(e));
  EXPECT_TRUE(ActivityPresentation::detailIsCode(e));
  EXPECT_FALSE(ActivityPresentation::detailIsCode(entry("x", ActivityKind::actions)));

  const QTimeZone berlin("Europe/Berlin");
  EXPECT_EQ(ActivityPresentation::time(at("2024-03-05T09:05:00", berlin), berlin), "09:05");
  EXPECT_EQ(ActivityPresentation::time(at("2024-03-05T21:40:59", berlin), berlin), "21:40");
}

TEST_F(ActivityPresentationTest, DaysGroupNewestFirstWithTodayYesterdayAndDates) {
  const QTimeZone zone("America/New_York");
  const auto now = at("2024-12-16T10:00:00", zone);
  const std::vector<ActivityEntry> log{
      entry("a", ActivityKind::actions, at("2024-12-16T09:00:00", zone)),
      entry("b", ActivityKind::actions, at("2024-12-16T00:00:00", zone)),
      entry("c", ActivityKind::actions, at("2024-12-15T23:59:00", zone)),
      entry("d", ActivityKind::actions, at("2024-12-14T12:00:00", zone)),
      // Not adjacent to its day's other entry: still gathered under today.
      entry("e", ActivityKind::actions, at("2024-12-16T08:00:00", zone)),
  };
  const auto days = ActivityPresentation::days(log, now, zone);
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].title, L("main.today"));
  EXPECT_EQ(days[1].title, L("main.yesterday"));
  EXPECT_EQ(days[2].title, "December 14");
  std::vector<std::string> today;
  for (const auto& e : days[0].entries) today.push_back(e.summary);
  EXPECT_EQ(today, (std::vector<std::string>{"a", "b", "e"}));
  EXPECT_EQ(days[1].entries.size(), 1u);
  EXPECT_TRUE(ActivityPresentation::days({}, now, zone).empty());
}

}  // namespace
}  // namespace kelvo::testing
