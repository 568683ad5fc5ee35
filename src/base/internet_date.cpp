#include "base/internet_date.hpp"

#include <chrono>
#include <cstdint>

namespace kelvo::base {
namespace {

// Reads exactly `digits` decimal digits at `at`.
std::optional<int> fixedNumber(std::string_view text, std::size_t& at, std::size_t digits) {
  if (text.size() - at < digits) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  at += digits;
  return value;
}

bool expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

std::optional<WallTime> parseInternetDateTimeWithFraction(std::string_view text) {
  using namespace std::chrono;
  std::size_t at = 0;
  const auto y = fixedNumber(text, at, 4);
  if (!y || !expect(text, at, '-')) return std::nullopt;
  const auto mo = fixedNumber(text, at, 2);
  if (!mo || !expect(text, at, '-')) return std::nullopt;
  const auto d = fixedNumber(text, at, 2);
  if (!d || !expect(text, at, 'T')) return std::nullopt;
  const auto h = fixedNumber(text, at, 2);
  if (!h || !expect(text, at, ':')) return std::nullopt;
  const auto mi = fixedNumber(text, at, 2);
  if (!mi || !expect(text, at, ':')) return std::nullopt;
  const auto s = fixedNumber(text, at, 2);
  if (!s || !expect(text, at, '.')) return std::nullopt;

  std::int64_t fraction = 0;  // nanoseconds
  std::int64_t scale = 100'000'000;
  const std::size_t fractionStart = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    fraction += (text[at] - '0') * scale;
    scale /= 10;
    ++at;
  }
  if (at == fractionStart) return std::nullopt;

  int offsetMinutes = 0;
  if (expect(text, at, 'Z')) {
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    const auto oh = fixedNumber(text, at, 2);
    if (!oh || !expect(text, at, ':')) return std::nullopt;
    const auto om = fixedNumber(text, at, 2);
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    offsetMinutes = sign * (*oh * 60 + *om);
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;

  const year_month_day date{year(*y), month(static_cast<unsigned>(*mo)),
                            day(static_cast<unsigned>(*d))};
  if (!date.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  // In seconds first: WallTime counts nanoseconds and holds only the years
  // 1678 to 2261; dates outside that range are not read.
  const std::int64_t secondsSinceEpoch =
      static_cast<std::int64_t>(sys_days(date).time_since_epoch().count()) * 86'400 + *h * 3600 +
      *mi * 60 + *s - offsetMinutes * 60;
  constexpr std::int64_t kLimit = 9'223'372'035;  // whole seconds that fit, with the fraction
  if (secondsSinceEpoch > kLimit || secondsSinceEpoch < -kLimit) return std::nullopt;
  return WallTime(duration_cast<WallTime::duration>(seconds(secondsSinceEpoch)) +
                  duration_cast<WallTime::duration>(nanoseconds(fraction)));
}

}  // namespace kelvo::base
