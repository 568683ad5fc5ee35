// Stored times (seconds since 2001), internet date-times and UUID texts.

#include <cmath>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "base/internet_date.hpp"
#include "base/reference_date.hpp"
#include "base/uuid_text.hpp"

namespace kelvo::base {
namespace {

using namespace std::chrono_literals;

TEST(ReferenceDateTest, CountsFrom2001AndSaturatesAtTheEnds) {
  const WallTime reference{978'307'200s};
  EXPECT_EQ(secondsSinceReferenceDate(reference), 0.0);
  EXPECT_EQ(secondsSinceReferenceDate(reference + 1500ms), 1.5);
  EXPECT_EQ(fromSecondsSinceReferenceDate(-1.5), reference - 1500ms);
  EXPECT_EQ(fromSecondsSinceReferenceDate(788'918'400.25), WallTime{1'767'225'600s} + 250ms);
  EXPECT_EQ(fromSecondsSinceReferenceDate(1e300), WallTime::max());
  EXPECT_EQ(fromSecondsSinceReferenceDate(-1e300), WallTime::min());
  EXPECT_EQ(fromSecondsSinceReferenceDate(std::numeric_limits<double>::infinity()),
            WallTime::max());
  EXPECT_EQ(fromSecondsSinceReferenceDate(std::nan("")), reference);
  EXPECT_TRUE(std::isfinite(secondsSinceReferenceDate(WallTime::min())));
}

TEST(InternetDateTest, ReadsOnlyDateTimesWithFractionalSeconds) {
  const WallTime base{1'740'823'200s};  // 2025-03-01T10:00:00Z
  struct Case {
    const char* text;
    std::optional<WallTime> expected;
  };
  for (const Case& c : std::vector<Case>{
           {"2025-03-01T10:00:00.250Z", base + 250ms},
           {"2025-03-01T10:00:00.1Z", base + 100ms},
           {"2025-03-01T10:00:00.123456789999Z", base + 123'456'789ns},
           {"2025-03-01T11:30:00.000+01:30", base},
           {"2025-03-01T08:00:00.0-02:00", base},
           {"2025-03-01T10:00:00Z", std::nullopt},
           {"2025-03-01T10:00:00.Z", std::nullopt},
           {"2025-03-01 10:00:00.5Z", std::nullopt},
           {"2025-03-01T10:00:00.5", std::nullopt},
           {"2025-02-29T10:00:00.5Z", std::nullopt},
           {"2024-02-29T10:00:00.5Z", WallTime{1'709'200'800s} + 500ms},
           {"2025-03-01T24:00:00.5Z", std::nullopt},
           {"2025-03-01T10:00:00.5+24:00", std::nullopt},
           {"2025-03-01T10:00:00.5Zjunk", std::nullopt},
           {"0001-01-01T00:00:00.5Z", std::nullopt},  // outside what a WallTime holds
           {"", std::nullopt},
       }) {
    EXPECT_EQ(parseInternetDateTimeWithFraction(c.text), c.expected) << c.text;
  }
}

TEST(UuidTextTest, NewIdsAreUpperCaseVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = newUuidText();
    ASSERT_EQ(canonicalUuidText(id), id);
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(canonicalUuidText("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"),
            "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  for (const char* bad :
       {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
        "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"}) {
    EXPECT_FALSE(canonicalUuidText(bad)) << bad;
  }
}

}  // namespace
}  // namespace kelvo::base
