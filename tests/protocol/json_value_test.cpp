#include "protocol/json_value.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace kelvo::json {
namespace {

std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonValueTest, ParseRefusesWhatIsNotOneSaneDocument) {
  const std::string refused[] = {
      "",
      "   ",
      "nul",
      "{\"a\": 1} x",
      "[1,]",
      "{\"a\": 1 /* comment */}",
      "\"\xff\"",             // invalid UTF-8
      "\"\xed\xa0\x80\"",     // an encoded surrogate
      "\"\xc0\xaf\"",         // overlong "/"
      nested(kMaxDepth + 1),  // too deep
      "1e400",                // beyond the range of a double
      "{\"a\": [0, -1e400]}",
  };
  for (const std::string& text : refused) {
    const auto parsed = parse(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().kind(), ReadError::Kind::dataCorrupted) << text;
  }
  EXPECT_EQ(pathString(parse("{\"a\": [0, -1e400]}").error().path()), "a[1]");
}

TEST(JsonValueTest, ParseAcceptsEveryTopLevelKindAndReadsNumbersExactly) {
  EXPECT_TRUE(parse(nested(kMaxDepth)));
  EXPECT_TRUE(parse("\"text\"")->is_string());
  EXPECT_TRUE(parse("null")->is_null());
  EXPECT_EQ(parse("1e-400")->as_double(), 0.0);  // underflow is zero, not an error
  EXPECT_EQ(parse("0.1")->as_double(), 0.1);
  EXPECT_EQ(parse("2.2250738585072014e-308")->as_double(), 2.2250738585072014e-308);
  EXPECT_EQ(parse("\"\\u00e9\xc3\xa9\"")->as_string(), "\xc3\xa9\xc3\xa9");
}

TEST(JsonValueTest, IntegerAndNumberValues) {
  struct Case {
    const char* json;
    std::optional<std::int64_t> integer;
    std::optional<double> number;
  };
  const Case cases[] = {
      {"5", 5, 5.0},
      {"-5.0", -5, -5.0},
      {"250.5", std::nullopt, 250.5},
      {"1e18", 1000000000000000000, 1e18},
      {"1e300", std::nullopt, 1e300},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), 9223372036854775807.0},
      {"9223372036854775808", std::nullopt, 9223372036854775808.0},
      {"9.223372036854775808e18", std::nullopt, 9223372036854775808.0},  // 2^63 as a double
      {"-9.223372036854775808e18", std::numeric_limits<std::int64_t>::min(),
       -9223372036854775808.0},
      {"18446744073709551615", std::nullopt, 18446744073709551615.0},
      {"-9223372036854777856", std::nullopt, -9223372036854777856.0},  // next below -2^63
      {"true", std::nullopt, std::nullopt},
      {"\"3\"", std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const boost::json::value value = *parse(c.json);
    EXPECT_EQ(integerValue(value), c.integer) << c.json;
    EXPECT_EQ(numberValue(value), c.number) << c.json;
  }
  // Values built in code may hold what parsing never gives.
  EXPECT_EQ(integerValue(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(numberValue(std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(integerValue(std::uint64_t{7}), 7);
}

TEST(JsonValueTest, SerializeWritesCompactEscapedJson) {
  struct Case {
    boost::json::value value;
    const char* expected;
  };
  const Case cases[] = {
      {boost::json::parse(R"({"a": [1, true, null], "b": {}})"), R"({"a":[1,true,null],"b":{}})"},
      {"a/b", R"("a\/b")"},
      {"q\"\\\n\t\x01\x1f", R"("q\"\\\n\t\u0001\u001f")"},
      {"\xc3\xa9\xe2\x82\xac", "\"\xc3\xa9\xe2\x82\xac\""},
      // Base64 as the encoder wrote it: only the slashes change.
      {"iVBORw0KGgo+/A==", R"("iVBORw0KGgo+\/A==")"},
      {"ab\xc3\xa9/", "\"ab\xc3\xa9\\/\""},
      {boost::json::object{{"x/y", 1}}, R"({"x\/y":1})"},
      {2.0, "2"},
      {0.1, "0.1"},
      {-0.0, "-0"},
      {1e300, "1e+300"},
      {std::uint64_t{18446744073709551615u}, "18446744073709551615"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serialize(c.value), c.expected);
    // Whatever is written parses back to the same value.
    const auto reparsed = parse(serialize(c.value));
    ASSERT_TRUE(reparsed) << c.expected;
    if (!c.value.is_double()) {
      EXPECT_EQ(*reparsed, c.value) << c.expected;
    }
  }
}

TEST(JsonValueTest, SerializeRefusesNonFiniteNumbersAndInvalidUtf8) {
  struct Case {
    boost::json::value value;
    const char* path;
  };
  const Case cases[] = {
      {boost::json::array{1, std::numeric_limits<double>::infinity()}, "[1]"},
      {boost::json::object{{"n", std::nan("")}}, "n"},
      {boost::json::object{{"s", "\xff"}}, "s"},
      {boost::json::object{{"late", "ASCII first, then \xc3\xa9 and \xc3("}}, "late"},
      {boost::json::object{{"\xc3", 1}}, "\xc3"},
  };
  for (const Case& c : cases) {
    try {
      serialize(c.value);
      ADD_FAILURE() << "serialized " << c.path;
    } catch (const WriteError& error) {
      EXPECT_EQ(pathString(error.path()), c.path);
    }
  }
}

}  // namespace
}  // namespace kelvo::json
