#include "protocol/json_any.hpp"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "protocol/json_model.hpp"

namespace kelvo::json {
namespace {

struct Note {
  std::optional<JSONAny> extra;
  static constexpr auto jsonFields() { return std::tuple{field("extra", &Note::extra)}; }
};

TEST(JsonAnyTest, ReadsEveryKindAndWritesTheSameJsonBack) {
  const JSONAny any = decode<JSONAny>(R"([1, 2.5, "x", true, null, {"a": []}])");
  const auto& list = std::get<JSONAny::List>(any.value());
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(std::get<std::int64_t>(list[0].value()), 1);
  EXPECT_EQ(std::get<double>(list[1].value()), 2.5);
  EXPECT_EQ(std::get<std::string>(list[2].value()), "x");
  EXPECT_EQ(std::get<bool>(list[3].value()), true);
  EXPECT_TRUE(list[4].isNull());
  const auto& map = std::get<JSONAny::Map>(list[5].value());
  EXPECT_TRUE(std::get<JSONAny::List>(map.at("a").value()).empty());
  EXPECT_EQ(jsonData(any), R"([1,2.5,"x",true,null,{"a":[]}])");
}

TEST(JsonAnyTest, NumberRule) {
  // A whole number within the signed 64-bit range is an integer, however it is written; every
  // other number is a double. Booleans never become numbers, numbers never text.
  struct Case {
    const char* json;
    JSONAny::Value expected;
  };
  const Case cases[] = {
      {"2", std::int64_t{2}},
      {"2.0", std::int64_t{2}},
      {"1e3", std::int64_t{1000}},
      {"-0", std::int64_t{0}},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"1.5", 1.5},
      {"9223372036854775808", 9223372036854775808.0},
      {"18446744073709551615", 18446744073709551615.0},
      {"1e300", 1e300},
      {"0.1", 0.1},
      {"true", true},
      {"\"1\"", std::string("1")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode<JSONAny>(c.json).value(), c.expected) << c.json;
  }
}

TEST(JsonAnyTest, NullIsJSONNullButAnOptionalFieldGivenNullHoldsNothing) {
  EXPECT_TRUE(decode<JSONAny>("null").isNull());
  EXPECT_EQ(decode<Note>(R"({"extra": null})").extra, std::nullopt);
  ASSERT_TRUE(decode<Note>(R"({"extra": {}})").extra.has_value());
  EXPECT_EQ(jsonData(decode<Note>(R"({"extra": null})")), "{}");
}

TEST(JsonAnyTest, MapHoldsEachMemberOnce) {
  const JSONAny any = decode<JSONAny>(R"({"k": 1, "k": 2})");
  const auto& map = std::get<JSONAny::Map>(any.value());
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(std::get<std::int64_t>(map.at("k").value()), 2);
}

TEST(JsonAnyTest, ValuesJsonCannotCarryFailWithTheSchemaWording) {
  boost::json::value built = {{"ok", 1}, {"bad", std::numeric_limits<double>::infinity()}};
  try {
    JSONAny::fromJson(built);
    ADD_FAILURE() << "read a non-finite number";
  } catch (const ReadError& error) {
    EXPECT_EQ(error.kind(), ReadError::Kind::typeMismatch);
    EXPECT_EQ(error.description(), "Cannot decode JSONAny");
    EXPECT_EQ(pathString(error.path()), "bad");
  }
}

TEST(JsonAnyTest, JSONNullReadsOnlyNullAndAllInstancesAreEqual) {
  EXPECT_NO_THROW(decode<JSONNull>("null"));
  try {
    decode<std::vector<JSONNull>>("[null, 0]");
    ADD_FAILURE() << "read 0 as null";
  } catch (const ReadError& error) {
    EXPECT_EQ(error.kind(), ReadError::Kind::typeMismatch);
    EXPECT_EQ(error.description(), "Wrong type for JSONNull");
    EXPECT_EQ(pathString(error.path()), "[1]");
  }
  EXPECT_EQ(JSONNull(), JSONNull());
  EXPECT_EQ(std::hash<JSONNull>()(JSONNull()), 0u);
  EXPECT_EQ(jsonData(JSONNull()), "null");
}

TEST(JsonAnyTest, CodingKeyFromAnIntegerIsNothing) {
  EXPECT_EQ(JSONCodingKey::fromInt(3), std::nullopt);
  const JSONCodingKey key("name");
  EXPECT_EQ(key.key(), "name");
  EXPECT_EQ(key.intValue(), std::nullopt);
}

}  // namespace
}  // namespace kelvo::json
