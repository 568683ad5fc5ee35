#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/string_tables.hpp"

namespace kelvo {

// One argument of a localised format: a text, an integer or a floating-point
// number. Booleans and characters count as integers.
class FormatArg {
 public:
  using Storage = std::variant<std::string, std::int64_t, std::uint64_t, double>;

  FormatArg(std::string text) : storage_(std::move(text)) {}         // NOLINT: implicit on purpose
  FormatArg(std::string_view text) : storage_(std::string(text)) {}  // NOLINT
  FormatArg(const char* text) : storage_(std::string(text ? text : "")) {}  // NOLINT
  template <std::signed_integral I>
  FormatArg(I value) : storage_(static_cast<std::int64_t>(value)) {}  // NOLINT
  template <std::unsigned_integral U>
  FormatArg(U value) : storage_(static_cast<std::uint64_t>(value)) {}  // NOLINT
  template <std::floating_point F>
  FormatArg(F value) : storage_(static_cast<double>(value)) {}  // NOLINT

  const Storage& storage() const { return storage_; }

 private:
  Storage storage_;
};

// Fills a printf-style format with the arguments, the same way in every
// language (no locale: "." is always the decimal point). The format is
// interpreted here, never handed to the C library, so a text from a string
// table cannot make it read or write memory.
//
// Understood: %@ and %s (text), %c, %d %i %u %o %x %X with any length modifier
// (hh h l ll q z t j L), %f %F %e %E %g %G, flags "-+ 0#", width, precision,
// %% and positional forms such as %2$@. An argument of another kind than the
// conversion expects is rendered as sensibly as possible (a number for %@, the
// text itself for %d); a missing argument renders as an empty text; an
// unknown conversion is copied literally. Width and precision are capped at
// 1024.
std::string formatText(std::string_view format, std::span<const FormatArg> args);

// The localised text of a key in the program's string tables: the table of
// the user's language, then the English table, then the key itself.
std::string L(std::string_view key);

// L(key) used as a format and filled with the arguments (see formatText). A
// text without format specifiers is returned unchanged; a missing key yields
// the key itself, filled where it holds specifiers.
template <class... Args>
requires(sizeof...(Args) > 0) std::string L(std::string_view key, Args&&... args) {
  const std::array<FormatArg, sizeof...(Args)> list{FormatArg(std::forward<Args>(args))...};
  return formatText(L(key), list);
}

}  // namespace kelvo

namespace kelvo::platform {

// Localised string tables with the fallback used by L(): the first preferred
// language that has a table, else English; a key missing from the chosen table
// is looked up in the English table.
class StringTables {
 public:
  StringTables(std::span<const StringTableSource> sources,
               std::span<const std::string> preferredLanguages);

  // The text of the key, or nothing when neither table holds it.
  std::optional<std::string_view> lookup(std::string_view key) const;

  // The language of the chosen table ("en" when none matched).
  const std::string& language() const { return language_; }

 private:
  using Table = std::unordered_map<std::string, std::string>;
  std::string language_;
  Table chosen_;
  Table english_;
};

// Candidate table names, best first, from the locale variables as gettext
// reads them: LANGUAGE (a colon-separated list, ignored in the C locale), then
// the first set one of LC_ALL, LC_MESSAGES and LANG. "de_DE.UTF-8@euro" gives
// "de_DE" and then "de". Null pointers stand for unset variables.
std::vector<std::string> preferredLanguages(const char* language, const char* lcAll,
                                            const char* lcMessages, const char* lang);

// preferredLanguages() of this process's environment.
std::vector<std::string> preferredLanguagesFromEnvironment();

}  // namespace kelvo::platform
