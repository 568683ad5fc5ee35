#include "platform/localization.hpp"

#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(Localization, LooksUpKeysOfTheProgramsTables) {
  EXPECT_EQ(L("common.ok"), "OK");
  EXPECT_EQ(L("no.such.key"), "no.such.key");
  // A text without specifiers ignores any arguments.
  EXPECT_EQ(L("common.ok", 5, "x", 2.5), "OK");
  // A missing key is its own format.
  EXPECT_EQ(L("no.such %@ has %d", "key", 3), "no.such key has 3");
}

struct FormatCase {
  const char* format;
  std::vector<FormatArg> args;
  std::string expected;
};

TEST(Localization, FormatsLikePrintfWithoutALocale) {
  const std::vector<FormatCase> cases = {
      {"%@ and %s", {"a", std::string("b")}, "a and b"},
      {"%d|%i|%ld|%lld|%u|%zu", {1, -2, 3L, 4LL, 5u, std::size_t{6}}, "1|-2|3|4|5|6"},
      {"%2$@ %1$@, %1$@", {"world", "hello"}, "hello world, world"},
      {"%.2f|%f|%.0f|%g|%g|%e",
       {3.14159, 1.5, 2.5, 0.0001, 1e20, 12345.678},
       "3.14|1.500000|2|0.0001|1e+20|1.234568e+04"},
      {"100%% sure", {}, "100% sure"},
      {"[%5d|%-5d|%05d|%+d|% d]", {42, 42, -42, 5, 7}, "[   42|42   |-0042|+5| 7]"},
      {"%x %X %#x %o %.3d", {255, 255, 255, 8, 7}, "ff FF 0xff 10 007"},
      {"[%5s|%-4@|%.3s]", {"ab", "cd", "h\xC3\xA9llo"}, "[   ab|cd  |h\xC3\xA9l]"},
      {"%lld %d",
       {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max()},
       "-9223372036854775808 18446744073709551615"},
      {"%u", {-1}, "18446744073709551615"},
      {"%c%c",
       {0x263A, 'A'},
       "\xE2\x98\xBA"
       "A"},
      {"%f %F",
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()},
       "inf -INF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatText(c.format, c.args), c.expected) << c.format;
  }
}

// Tables are data, not code: whatever a text holds or whatever arguments come
// with it, the result is a text and nothing is read from missing arguments.
TEST(Localization, MismatchedOrMissingArgumentsAreSafe) {
  const std::vector<FormatCase> cases = {
      {"%@ %d %f %s.", {}, "   ."},
      {"%@", {42}, "42"},
      {"%@ %s", {1.5, true}, "1.5 1"},
      {"%d", {"text"}, "text"},
      {"%d %x", {2.9, -1.0}, "2 ffffffffffffffff"},
      {"%d", {1e300}, "9223372036854775807"},
      {"%.1f", {2}, "2.0"},
      {"%n %p %k %", {1, 2}, "%n %p %k %"},
      {"%0$@|%3$@|%99999999999999999999$@", {"a", "b"}, "||"},
      {"trailing %l", {1}, "trailing %l"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatText(c.format, c.args), c.expected) << c.format;
  }
  // Huge widths and precisions are capped instead of allocating without bound.
  const std::vector<FormatArg> one = {1};
  EXPECT_EQ(formatText("%999999999999d", one).size(), 1024u);
  EXPECT_EQ(formatText("%.99999999f", std::vector<FormatArg>{1e308}).size(), 309u + 1 + 1024);
}

struct LanguageCase {
  const char* language;
  const char* lcAll;
  const char* lcMessages;
  const char* lang;
  std::vector<std::string> expected;
};

TEST(Localization, PrefersLanguagesFromTheLocaleVariables) {
  const std::vector<LanguageCase> cases = {
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", {"de_DE", "de"}},
      {nullptr, "fr_FR", "it_IT", "de_DE", {"fr_FR", "fr"}},
      {nullptr, "", "pt_BR.UTF-8", "de", {"pt_BR", "pt"}},
      {"sv:de_AT", nullptr, nullptr, "fr_FR.UTF-8", {"sv", "de_AT", "de", "fr_FR", "fr"}},
      {"de", nullptr, nullptr, "C.UTF-8", {}},  // LANGUAGE is ignored in the C locale
      {"de", nullptr, nullptr, nullptr, {}},
      {nullptr, nullptr, nullptr, "sr_RS@latin", {"sr_RS", "sr"}},
      {nullptr, "POSIX", nullptr, "de_DE", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::preferredLanguages(c.language, c.lcAll, c.lcMessages, c.lang), c.expected)
        << (c.lang ? c.lang : "(no LANG)");
  }
}

TEST(Localization, FallsBackToEnglishThenToNothing) {
  const std::vector<platform::StringTableSource> sources = {
      {"de", R"({"greeting": "Hallo", "count": 5})"},
      {"en", R"({"greeting": "Hello", "farewell": "Bye", "count": "Count"})"},
      {"fr", "not json"},
  };
  const std::vector<std::string> german = {"de_AT", "de"};
  const platform::StringTables tables(sources, german);
  EXPECT_EQ(tables.language(), "de");
  EXPECT_EQ(tables.lookup("greeting"), "Hallo");
  EXPECT_EQ(tables.lookup("farewell"), "Bye");  // missing from German
  EXPECT_EQ(tables.lookup("count"), "Count");   // not a text in German
  EXPECT_EQ(tables.lookup("missing"), std::nullopt);

  const std::vector<std::string> unknown = {"xx"};
  EXPECT_EQ(platform::StringTables(sources, unknown).language(), "en");
  const std::vector<std::string> french = {"fr"};  // an unreadable table falls through to English
  EXPECT_EQ(platform::StringTables(sources, french).lookup("greeting"), "Hello");
}

}  // namespace
}  // namespace kelvo
