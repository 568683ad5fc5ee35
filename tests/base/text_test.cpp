#include "base/text.hpp"

#include <gtest/gtest.h>

#include "base/json_text.hpp"

namespace kelvo::base {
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

TEST(TextTest, LowercasesByUnicodeRulesWithoutTheUsersLanguage) {
  EXPECT_EQ(lowercased("Return"), "return");
  EXPECT_EQ(lowercased("\xC3\x89"
                       "COLE"),
            "\xC3\xA9"
            "cole");                           // ÉCOLE
  EXPECT_EQ(lowercased("\xE2\x84\xAA"), "k");  // the Kelvin sign
  EXPECT_EQ(lowercased("I"), "i") << "no Turkish dotless i";
  EXPECT_EQ(lowercased("A\xFF"), "a\xEF\xBF\xBD");
}

TEST(TextTest, ChunksKeepWholeClusters) {
  const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
  EXPECT_EQ(graphemeChunks("abcde", 2), (std::vector<std::string>{"ab", "cd", "e"}));
  EXPECT_EQ(graphemeChunks("abcd", 2), (std::vector<std::string>{"ab", "cd"}));
  EXPECT_EQ(graphemeChunks("a" + flag + flag, 2), (std::vector<std::string>{"a" + flag, flag}));
  EXPECT_EQ(graphemeChunks("", 20), std::vector<std::string>{""});
  EXPECT_EQ(graphemeChunks("ab", 0), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace kelvo::base
