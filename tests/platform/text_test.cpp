#include "platform/text.hpp"

#include <gtest/gtest.h>

#include "platform/json_text.hpp"

namespace kelvo::platform {
namespace {

TEST(TextTest, CountsGraphemeClustersNotBytes) {
  struct Case {
    std::string text;
    std::size_t count;
  };
  for (const Case& c : std::vector<Case>{
           {"", 0},
           {"abc", 3},
           {"e\xCC\x81", 1},                                     // e + combining acute
           {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 1},              // flag: two regional indicators
           {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", 1},  // woman, ZWJ, laptop
           {"\r\n", 1},
           {"a\xFF"
            "b",
            3},                  // an ill-formed byte is one character
           {"\xC3", 1},          // truncated sequence
           {"\xED\xA0\x80", 3},  // an encoded surrogate: three bad bytes
       }) {
    EXPECT_EQ(graphemeCount(c.text), c.count) << c.text;
  }
}

TEST(TextTest, PrefixKeepsWholeClusters) {
  const std::string accented = "e\xCC\x81";
  EXPECT_EQ(prefixGraphemes("a" + accented + "b", 2), "a" + accented);
  EXPECT_EQ(prefixGraphemes("abc", 0), "");
  EXPECT_EQ(prefixGraphemes("abc", 10), "abc");
  EXPECT_EQ(prefixGraphemes("a\xFF"
                            "b",
                            2),
            "a\xEF\xBF\xBD");
}

TEST(TextTest, TrimsWhiteSpaceAndLineBreaksAtBothEndsOnly) {
  EXPECT_EQ(trimWhitespaceAndNewlines(" \t\r\n a b \xC2\xA0\xE2\x80\xA8\xC2\x85"), "a b");
  EXPECT_EQ(trimWhitespaceAndNewlines("\xE3\x80\x80"
                                      "x"),
            "x");  // ideographic space
  EXPECT_EQ(trimWhitespaceAndNewlines(" \n "), "");
  EXPECT_EQ(trimWhitespaceAndNewlines("\xE2\x80\x8B"
                                      "x"),
            "\xE2\x80\x8B"
            "x")
      << "a zero-width space is not white space";
}

TEST(TextTest, ValidUtf8ReplacesOnlyIllFormedSequences) {
  EXPECT_EQ(validUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(validUtf8("a\xFF"
                      "b\xC0\xAF"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TextTest, Latin1BecomesUtf8ByteForCodePoint) {
  EXPECT_EQ(latin1ToUtf8("plain"), "plain");
  // e acute, the last byte and the first one beyond ASCII.
  EXPECT_EQ(latin1ToUtf8("caf\xE9 \xFF\x80"), "caf\xC3\xA9 \xC3\xBF\xC2\x80");
  EXPECT_TRUE(isValidUtf8(latin1ToUtf8(std::string("\x00\xC3\xA9", 3))));
}

}  // namespace
}  // namespace kelvo::platform
