#include "base/json_text.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

namespace kelvo::base {
namespace {

namespace json = boost::json;

TEST(JsonText, DoublesRoundTripExactlyAndStayDoubles) {
  // Values that Boost.JSON 1.81's own parser reads one unit in the last place off.
  for (const double d : {1.3927926388013963e-143, 5.409760742964738e124, -2.128409656321987e-239,
                         0.1, 7.0, -0.0, 1e300}) {
    const auto text = writeJson(json::value(d));
    ASSERT_TRUE(text);
    const auto back = readJson(*text);
    ASSERT_TRUE(back && back->is_double()) << *text;
    EXPECT_EQ(back->get_double(), d) << *text;
    EXPECT_EQ(std::signbit(back->get_double()), std::signbit(d)) << *text;
  }
}

TEST(JsonText, NonFiniteNumbersAreWrittenAsJson) {
  json::array values{std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()};
  const auto text = writeJson(values);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "[1e999,-1e999,null]");
  const auto back = readJson(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->at(0).as_double(), std::numeric_limits<double>::infinity());
}

TEST(JsonText, ReadsStrictJsonOnly) {
  for (const char* bad :
       {"", "{", "[1,]", "{\"a\":1} x", "// c\n1", "\"\xC3\"", "\"\xED\xA0\x80\"", "nan"}) {
    EXPECT_FALSE(readJson(bad)) << bad;
  }
  EXPECT_TRUE(readJson(" {\"a\": [1, 18446744073709551615, 1e400, \"\xE2\x82\xAC\"]} \n"));
  EXPECT_TRUE(readJson(std::string(3, '[') + std::string(3, ']'), 3));
  EXPECT_FALSE(readJson(std::string(4, '[') + std::string(4, ']'), 3));
  EXPECT_FALSE(readJson(std::string(100000, '[') + std::string(100000, ']')));
}

TEST(JsonText, WritesEscapesAndReplacesInvalidUtf8) {
  const json::value value{{"k\"\n",
                           "a\x01\xFF"
                           "b\xE2\x82\xAC"}};
  const auto text = writeJson(value);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\"k\\\"\\n\":\"a\\u0001\xEF\xBF\xBD"
            "b\xE2\x82\xAC\"}");
  EXPECT_TRUE(readJson(*text));
}

TEST(JsonText, RefusesToWriteDeeperThanItsLimit) {
  json::value deep = json::array{};
  for (int i = 0; i < 10; ++i) deep = json::array{deep};
  EXPECT_TRUE(writeJson(deep, 11));
  EXPECT_FALSE(writeJson(deep, 10));
}

// Files and the wire differ only in their rules: each value as a file writes it and as the wire
// does (the text, or the refusal and where it is).
TEST(JsonText, WritesByItsRules) {
  using Reason = JsonWriteRefusal::Reason;
  using Path = decltype(JsonWriteRefusal::path);
  struct Refused {
    Reason reason;
    Path path;
  };
  struct Case {
    json::value value;
    std::string file;
    std::variant<std::string, Refused> wire;
  };
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {2.0, "2.0", "2"},
      {-0.0, "-0.0", "-0"},
      {0.1, "0.1", "0.1"},
      {1e300, "1e+300", "1e+300"},
      {json::value(18446744073709551615u), "18446744073709551615", "18446744073709551615"},
      {"a/b", R"("a/b")", R"("a\/b")"},
      {"\xC3\xA9\x01\"\\\x7F", "\"\xC3\xA9\\u0001\\\"\\\\\x7F\"",
       "\"\xC3\xA9\\u0001\\\"\\\\\x7F\""},
      {std::numeric_limits<double>::quiet_NaN(), "null", Refused{Reason::nonFinite, {}}},
      {json::value{{"k", json::array{1, -kInf}}}, R"({"k":[1,-1e999]})",
       Refused{Reason::nonFinite, {std::string("k"), std::size_t{1}}}},
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\"",
       Refused{Reason::invalidUtf8, {}}},
      // A stray byte after valid text above ASCII.
      {"\xC3\xA9\xC3", "\"\xC3\xA9\xEF\xBF\xBD\"", Refused{Reason::invalidUtf8, {}}},
      {json::array{json::value{{"\xC3", 1}}}, "[{\"\xEF\xBF\xBD\":1}]",
       Refused{Reason::invalidUtf8, {std::size_t{0}, std::string("\xC3")}}},
  };
  const JsonWriteRules fileRules{};
  const JsonWriteRules wireRules{.refuseNonFinite = true,
                                 .refuseInvalidUtf8 = true,
                                 .escapeSlash = true,
                                 .markDoubles = false,
                                 .maxDepth = std::numeric_limits<std::size_t>::max()};
  for (const Case& c : cases) {
    const std::string shown = json::serialize(c.value);
    const auto file = writeJsonText(c.value, fileRules);
    ASSERT_TRUE(file) << shown;
    EXPECT_EQ(*file, c.file) << shown;
    const auto wire = writeJsonText(c.value, wireRules);
    if (const auto* text = std::get_if<std::string>(&c.wire)) {
      ASSERT_TRUE(wire) << shown;
      EXPECT_EQ(*wire, *text) << shown;
    } else {
      const auto& refused = std::get<Refused>(c.wire);
      ASSERT_FALSE(wire) << shown;
      EXPECT_EQ(wire.error().reason, refused.reason) << shown;
      EXPECT_EQ(wire.error().path, refused.path) << shown;
    }
  }
}

TEST(JsonText, ValidatesUtf8) {
  EXPECT_TRUE(isValidUtf8("plain \xC3\xA9 \xF0\x9F\x98\x80"));
  for (const char* bad :
       {"\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3"}) {
    EXPECT_FALSE(isValidUtf8(bad)) << bad;
  }
}

}  // namespace
}  // namespace kelvo::base
