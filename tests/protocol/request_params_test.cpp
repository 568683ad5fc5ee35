#include "protocol/request_params.hpp"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "protocol/json_value.hpp"
#include "protocol/model_checks.hpp"

namespace kelvo::protocol {
namespace {

boost::json::object params(std::string_view text) {
  return kelvo::testing::objectOf(text);
}

TEST(RequestParamsTest, IntegersAreWholeNumbersWithinSigned64Bit) {
  struct Case {
    const char* value;
    std::optional<std::int64_t> integer;
  };
  const Case cases[] = {
      {"300", 300},
      {"-5", -5},
      {"2.0", 2},
      {"250.5", std::nullopt},
      {"1e300", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"true", std::nullopt},
      {"\"2\"", std::nullopt},
      {"null", std::nullopt},
      {"[2]", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto p = params(std::string(R"({"n": )") + c.value + "}");
    EXPECT_EQ(param::integer(p, "n"), c.integer) << c.value;
    if (c.integer) {
      EXPECT_EQ(param::requireInteger(p, "n"), *c.integer);
    } else {
      EXPECT_THROW(param::requireInteger(p, "n"), InvalidRequest) << c.value;
    }
  }
  EXPECT_EQ(param::integer(params("{}"), "n"), std::nullopt);
  EXPECT_THROW(param::requireInteger(params("{}"), "n"), InvalidRequest);
}

TEST(RequestParamsTest, ScalarsOfTheWrongTypeCountAsAbsent) {
  const auto p = params(R"({"s": "text", "empty": "", "i": 10, "f": 20.5, "t": true, "z": 0,
                            "sn": "10", "n": null})");
  EXPECT_EQ(param::string(p, "s"), "text");
  EXPECT_EQ(param::requireString(p, "empty"), "");
  EXPECT_EQ(param::string(p, "i"), std::nullopt);
  EXPECT_EQ(param::string(p, "n"), std::nullopt);
  EXPECT_EQ(param::number(p, "i"), 10.0);
  EXPECT_EQ(param::number(p, "f"), 20.5);
  EXPECT_EQ(param::number(p, "sn"), std::nullopt);
  EXPECT_EQ(param::number(p, "t"), std::nullopt);
  EXPECT_EQ(param::boolean(p, "t"), true);
  EXPECT_EQ(param::boolean(p, "z"), std::nullopt);
  EXPECT_EQ(param::string(p, "missing").value_or("jpeg"), "jpeg");
  EXPECT_THROW(param::requireString(p, "i"), InvalidRequest);
  EXPECT_THROW(param::requireNumber(p, "sn"), InvalidRequest);
  EXPECT_THROW(param::requireBool(p, "z"), InvalidRequest);
}

TEST(RequestParamsTest, ContainersAreTakenOnlyWhenWhollyOfTheirKind) {
  const auto p = params(R"({
      "keys": ["cmd", "c"], "mixed": ["cmd", 1], "none": [],
      "env": {"A": "1", "B": ""}, "badEnv": {"A": "1", "B": 2},
      "from": {"x": 0, "y": 10.5, "z": "ignored"}, "half": {"x": 1}, "pair": [0, 0],
      "textPoint": {"x": "1", "y": 2}})");
  EXPECT_EQ(param::stringList(p, "keys"), (std::vector<std::string>{"cmd", "c"}));
  EXPECT_EQ(param::stringList(p, "mixed"), std::nullopt);
  EXPECT_EQ(param::requireStringList(p, "none"), std::vector<std::string>{});
  EXPECT_THROW(param::requireStringList(p, "mixed"), InvalidRequest);
  EXPECT_EQ(param::stringList(p, "env"), std::nullopt);

  EXPECT_EQ(param::stringMap(p, "env"),
            (std::map<std::string, std::string>{{"A", "1"}, {"B", ""}}));
  EXPECT_EQ(param::stringMap(p, "badEnv"), std::nullopt);
  EXPECT_THROW(param::requireStringMap(p, "keys"), InvalidRequest);

  EXPECT_EQ(param::requirePoint(p, "from"), (param::Point{0, 10.5}));
  for (const char* key : {"half", "pair", "textPoint", "missing"}) {
    EXPECT_EQ(param::point(p, key), std::nullopt) << key;
    EXPECT_THROW(param::requirePoint(p, key), InvalidRequest) << key;
  }

  EXPECT_EQ(param::requireArray(p, "mixed").size(), 2u);
  EXPECT_EQ(param::array(p, "env"), nullptr);
  EXPECT_EQ(param::requireObject(p, "env").size(), 2u);
  EXPECT_EQ(param::object(p, "keys"), nullptr);
  EXPECT_THROW(param::requireObject(p, "keys"), InvalidRequest);
}

TEST(RequestParamsTest, OutsideInputThatCannotBeParamsNeverReachesTheReaders) {
  // Invalid UTF-8, numbers beyond a double and runaway nesting fail at parsing, so a request
  // with them never gets to a handler.
  EXPECT_FALSE(json::parse("{\"text\": \"\xc3\x28\"}"));
  EXPECT_FALSE(json::parse(R"({"x": 1e400})"));
  const auto insideObject = [](std::size_t arrays) {
    return R"({"a": )" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  EXPECT_TRUE(json::parse(insideObject(json::kMaxDepth - 1)));
  EXPECT_FALSE(json::parse(insideObject(json::kMaxDepth)));
}

}  // namespace
}  // namespace kelvo::protocol
