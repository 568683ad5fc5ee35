// formatText(): a printf-style formatter that never hands a format to the C
// library, so texts from string tables are data, not code, and numbers come
// out the same in every locale.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/localization.hpp"

namespace kelvo {
namespace {

constexpr std::size_t kMaxWidth = 1024;
constexpr std::size_t kDefaultPrecision = 6;

struct Directive {
  bool leftAlign = false;
  bool plus = false;
  bool space = false;
  bool zeroPad = false;
  bool alternate = false;
  std::size_t width = 0;
  std::optional<std::size_t> precision;
  char conversion = 0;
};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// ASCII only, whatever the process locale says.
char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Reads a decimal number at `i`, saturating instead of overflowing.
std::size_t readNumber(std::string_view format, std::size_t& i) {
  std::size_t value = 0;
  while (i < format.size() && isDigit(format[i])) {
    value =
        std::min<std::size_t>(value * 10 + static_cast<std::size_t>(format[i] - '0'), 1'000'000);
    ++i;
  }
  return value;
}

bool isContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t countCharacters(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !isContinuationByte(c); }));
}

// The first `count` characters (code points) of a UTF-8 text.
std::string_view firstCharacters(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size(); ++i) {
    if (!isContinuationByte(text[i]) && seen++ == count) break;
  }
  return text.substr(0, i);
}

void appendPadded(std::string& out, std::string_view body, const Directive& directive) {
  const std::size_t length = countCharacters(body);
  const std::size_t padding = directive.width > length ? directive.width - length : 0;
  if (!directive.leftAlign) out.append(padding, ' ');
  out.append(body);
  if (directive.leftAlign) out.append(padding, ' ');
}

// A number's sign (or prefix) and digits, padded as printf does: zeros go
// between the sign and the digits, spaces outside.
void appendNumber(std::string& out, std::string_view sign, std::string_view digits,
                  const Directive& directive, bool zeroPadAllowed) {
  const std::size_t length = sign.size() + digits.size();
  const std::size_t padding = directive.width > length ? directive.width - length : 0;
  if (directive.zeroPad && !directive.leftAlign && zeroPadAllowed) {
    out.append(sign);
    out.append(padding, '0');
    out.append(digits);
    return;
  }
  if (!directive.leftAlign) out.append(padding, ' ');
  out.append(sign);
  out.append(digits);
  if (directive.leftAlign) out.append(padding, ' ');
}

template <class Number>
std::string toChars(Number value, int base = 10) {
  std::array<char, 72> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, base);
  return std::string(buffer.data(), result.ptr);
}

// Shortest text that reads back as the same double ("1.5", "1e+100").
std::string shortestDouble(double value) {
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

std::string asText(const FormatArg& arg) {
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return value;
        } else if constexpr (std::is_same_v<T, double>) {
          return shortestDouble(value);
        } else {
          return toChars(value);
        }
      },
      arg.storage());
}

std::string encodeCodePoint(std::uint64_t code) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  const auto c = static_cast<std::uint32_t>(code);
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// A double as a 64-bit integer for %d and friends: truncated, saturated, NaN as 0.
std::int64_t saturatingInteger(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

void appendInteger(std::string& out, const FormatArg& arg, const Directive& directive) {
  if (const auto* text = std::get_if<std::string>(&arg.storage())) {
    appendPadded(out, *text, directive);
    return;
  }
  bool negative = false;
  std::uint64_t magnitude = 0;
  if (const auto* u = std::get_if<std::uint64_t>(&arg.storage())) {
    magnitude = *u;
  } else {
    const std::int64_t value = std::holds_alternative<double>(arg.storage())
                                   ? saturatingInteger(std::get<double>(arg.storage()))
                                   : std::get<std::int64_t>(arg.storage());
    const bool isSigned = directive.conversion == 'd' || directive.conversion == 'i';
    negative = isSigned && value < 0;
    // Unsigned conversions of a negative number show its two's complement, as printf does.
    magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  }
  const int base = directive.conversion == 'o'                                    ? 8
                   : (directive.conversion == 'x' || directive.conversion == 'X') ? 16
                                                                                  : 10;
  std::string digits = toChars(magnitude, base);
  if (directive.conversion == 'X')
    std::transform(digits.begin(), digits.end(), digits.begin(), asciiUpper);
  if (directive.precision) {
    if (*directive.precision == 0 && magnitude == 0) digits.clear();
    if (digits.size() < *directive.precision)
      digits.insert(0, *directive.precision - digits.size(), '0');
  }
  std::string sign;
  if (directive.conversion == 'd' || directive.conversion == 'i') {
    sign = negative ? "-" : directive.plus ? "+" : directive.space ? " " : "";
  } else if (directive.alternate && magnitude != 0 && base == 16) {
    sign = directive.conversion == 'X' ? "0X" : "0x";
  } else if (directive.alternate && base == 8 && (digits.empty() || digits.front() != '0')) {
    digits.insert(0, "0");
  }
  appendNumber(out, sign, digits, directive, !directive.precision);
}

void appendFloating(std::string& out, const FormatArg& arg, const Directive& directive) {
  double value = 0;
  if (const auto* text = std::get_if<std::string>(&arg.storage())) {
    appendPadded(out, *text, directive);
    return;
  } else if (const auto* d = std::get_if<double>(&arg.storage())) {
    value = *d;
  } else if (const auto* i = std::get_if<std::int64_t>(&arg.storage())) {
    value = static_cast<double>(*i);
  } else {
    value = static_cast<double>(std::get<std::uint64_t>(arg.storage()));
  }
  const char lower = asciiLower(directive.conversion);
  const auto style = lower == 'f'   ? std::chars_format::fixed
                     : lower == 'e' ? std::chars_format::scientific
                                    : std::chars_format::general;
  const int precision = static_cast<int>(directive.precision.value_or(kDefaultPrecision));
  // Room for the largest double in fixed notation (309 digits) with the largest precision.
  std::string text(400 + kMaxWidth, '\0');
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), value, style, precision);
  text.resize(result.ec == std::errc{} ? static_cast<std::size_t>(result.ptr - text.data()) : 0);
  if (directive.conversion != lower)
    std::transform(text.begin(), text.end(), text.begin(), asciiUpper);
  std::string sign;
  if (!text.empty() && text.front() == '-') {
    sign = "-";
    text.erase(0, 1);
  } else if (directive.plus) {
    sign = "+";
  } else if (directive.space) {
    sign = " ";
  }
  appendNumber(out, sign, text, directive, std::isfinite(value));
}

void appendConversion(std::string& out, const FormatArg* arg, const Directive& directive) {
  if (arg == nullptr) {
    appendPadded(out, {}, directive);
    return;
  }
  switch (directive.conversion) {
    case '@':
    case 's': {
      const std::string text = asText(*arg);
      appendPadded(out, directive.precision ? firstCharacters(text, *directive.precision) : text,
                   directive);
      return;
    }
    case 'c': {
      const auto& storage = arg->storage();
      if (const auto* i = std::get_if<std::int64_t>(&storage)) {
        appendPadded(out, encodeCodePoint(static_cast<std::uint64_t>(*i)), directive);
      } else if (const auto* u = std::get_if<std::uint64_t>(&storage)) {
        appendPadded(out, encodeCodePoint(*u), directive);
      } else {
        appendPadded(out, asText(*arg), directive);
      }
      return;
    }
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      appendInteger(out, *arg, directive);
      return;
    default:
      appendFloating(out, *arg, directive);
      return;
  }
}

}  // namespace

std::string formatText(std::string_view format, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(format.size());
  std::size_t nextArg = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    const std::size_t percent = format.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, percent - i));
    std::size_t j = percent + 1;
    if (j < format.size() && format[j] == '%') {
      out += '%';
      i = j + 1;
      continue;
    }

    // Optional position "N$".
    std::optional<std::size_t> position;
    {
      std::size_t k = j;
      const std::size_t number = readNumber(format, k);
      if (k > j && k < format.size() && format[k] == '$') {
        position = number;  // 1-based; 0 names no argument
        j = k + 1;
      }
    }
    Directive directive;
    for (; j < format.size(); ++j) {
      const char c = format[j];
      if (c == '-')
        directive.leftAlign = true;
      else if (c == '+')
        directive.plus = true;
      else if (c == ' ')
        directive.space = true;
      else if (c == '0')
        directive.zeroPad = true;
      else if (c == '#')
        directive.alternate = true;
      else if (c != '\'')
        break;  // grouping is not applied
    }
    directive.width = std::min(readNumber(format, j), kMaxWidth);
    if (j < format.size() && format[j] == '.') {
      ++j;
      directive.precision = std::min(readNumber(format, j), kMaxWidth);
    }
    while (j < format.size() &&
           std::string_view("hlqLztj").find(format[j]) != std::string_view::npos) {
      ++j;
    }
    const char conversion = j < format.size() ? format[j] : '\0';
    if (conversion == '\0' ||
        std::string_view("@sdiuoxXfFeEgGc").find(conversion) == std::string_view::npos) {
      // Unknown or unfinished: copied as written, consuming no argument.
      const std::size_t end = std::min(j + 1, format.size());
      out.append(format.substr(percent, end - percent));
      i = end;
      continue;
    }
    directive.conversion = conversion;
    const std::size_t index = position ? (*position == 0 ? args.size() : *position - 1) : nextArg++;
    appendConversion(out, index < args.size() ? &args[index] : nullptr, directive);
    i = j + 1;
  }
  return out;
}

}  // namespace kelvo
