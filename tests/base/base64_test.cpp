#include "base/base64.hpp"

#include <gtest/gtest.h>

namespace kelvo::base {
namespace {

TEST(Base64Test, DecodesOnlyPaddedStandardText) {
  struct Case {
    std::string_view text;
    std::optional<std::string> decoded;
  };
  const Case cases[] = {
      {"", std::string()},
      {"aGk=", std::string("hi")},
      {"aGkh", std::string("hi!")},
      {"aA==", std::string("h")},
      {"AP8A", std::string("\0\xff\0", 3)},
      {"+/+/", std::string("\xfb\xff\xbf")},
      {"aGk", std::nullopt},       // unpadded
      {"aGk=\n", std::nullopt},    // line break
      {"aG k", std::nullopt},      // space
      {"aGk-", std::nullopt},      // URL alphabet
      {"a===", std::nullopt},      // three pads
      {"aG=k", std::nullopt},      // pad inside
      {"aA==aGk=", std::nullopt},  // pad before the end
      {std::string_view("aGk\0", 4), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(base64Decode(c.text), c.decoded);
  }
  const std::string bytes = "any bytes \x01\x02\xfe";
  const std::string encoded =
      base64Encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  EXPECT_EQ(base64Decode(encoded), bytes);
  EXPECT_EQ(base64DecodedSize(encoded), bytes.size());
}

}  // namespace
}  // namespace kelvo::base
