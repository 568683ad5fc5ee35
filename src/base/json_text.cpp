#include "base/json_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

namespace kelvo::base {
namespace {

namespace json = boost::json;

// Length of the well-formed UTF-8 sequence at the start of `s`, 0 when there is none.
std::size_t utf8SequenceLength(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto continuation = [&](std::size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return continuation(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (b0 == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
    if (b0 == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (b0 == 0xF0 && byte(1) < 0x90) return 0;   // overlong
    if (b0 == 0xF4 && byte(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// Builds the value like Boost's own parser, but keeps each number's text so
// that doubles can be converted exactly.
struct PreciseHandler {
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  json::value_stack stack;
  std::string number;

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_array_begin(json::error_code&) { return true; }
  bool on_array_end(std::size_t n, json::error_code&) {
    stack.push_array(n);
    return true;
  }
  bool on_object_begin(json::error_code&) { return true; }
  bool on_object_end(std::size_t n, json::error_code&) {
    stack.push_object(n);
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    stack.push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    stack.push_string(s);
    return true;
  }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    stack.push_chars(s);
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    stack.push_key(s);
    return true;
  }
  bool on_number_part(json::string_view s, json::error_code&) {
    number.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, json::string_view, json::error_code&) {
    number.clear();
    stack.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
    number.clear();
    stack.push_uint64(u);
    return true;
  }
  bool on_double(double d, json::string_view s, json::error_code&) {
    number.append(s.data(), s.size());
    double exact = 0;
    const char* end = number.data() + number.size();
    const auto [ptr, ec] = std::from_chars(number.data(), end, exact);
    // Out of range keeps Boost's answer: an infinity, or zero for tiny numbers.
    if (ec == std::errc{} && ptr == end) d = exact;
    number.clear();
    stack.push_double(d);
    return true;
  }
  bool on_bool(bool b, json::error_code&) {
    stack.push_bool(b);
    return true;
  }
  bool on_null(json::error_code&) {
    stack.push_null();
    return true;
  }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }
};

// Bytes written as they are: printable ASCII but the quote and the backslash (and the slash when
// slashes are escaped).
constexpr std::array<bool, 256> plainBytes(bool escapeSlash) {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\' && (c != '/' || !escapeSlash);
  return plain;
}
constexpr std::array<bool, 256> kPlain = plainBytes(false);
constexpr std::array<bool, 256> kPlainEscapingSlash = plainBytes(true);

// Writes one value by the rules; on a refusal records why, and the unwinding adds the path.
class Writer {
 public:
  explicit Writer(const JsonWriteRules& rules) : rules_(rules) {}

  bool write(const json::value& value, std::size_t depthLeft) {
    switch (value.kind()) {
      case json::kind::null:
        out += "null";
        return true;
      case json::kind::bool_:
        out += value.get_bool() ? "true" : "false";
        return true;
      case json::kind::int64:
        writeInteger(value.get_int64());
        return true;
      case json::kind::uint64:
        writeInteger(value.get_uint64());
        return true;
      case json::kind::double_:
        return writeDouble(value.get_double());
      case json::kind::string:
        return writeString(value.get_string());
      case json::kind::array:
        return depthLeft > 0 ? writeArray(value.get_array(), depthLeft - 1) : refuse(tooDeep);
      case json::kind::object:
        return depthLeft > 0 ? writeObject(value.get_object(), depthLeft - 1) : refuse(tooDeep);
    }
    return false;
  }

  std::string out;
  JsonWriteRefusal refusal{};

 private:
  static constexpr auto tooDeep = JsonWriteRefusal::Reason::tooDeep;
  static constexpr auto nonFinite = JsonWriteRefusal::Reason::nonFinite;
  static constexpr auto invalidUtf8 = JsonWriteRefusal::Reason::invalidUtf8;

  bool refuse(JsonWriteRefusal::Reason reason) {
    refusal.reason = reason;
    return false;
  }

  template <class Integer>
  void writeInteger(Integer i) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), i);
    out.append(buffer.data(), result.ptr);
  }

  bool writeDouble(double d) {
    if (!std::isfinite(d)) {
      if (rules_.refuseNonFinite) return refuse(nonFinite);
      out += d != d ? "null" : d > 0 ? "1e999" : "-1e999";
      return true;
    }
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), d);
    const std::string_view text(buffer.data(),
                                static_cast<std::size_t>(result.ptr - buffer.data()));
    out += text;
    if (rules_.markDoubles && text.find_first_of(".eE") == std::string_view::npos) out += ".0";
    return true;
  }

  // One pass that copies runs of bytes needing no escape whole. When invalid UTF-8 is refused,
  // the text is checked once from its first byte above 0x7F on, so ASCII text (all of a Base64
  // payload) costs no check.
  bool writeString(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    bool checked = false;  // the rest of the text is known to be valid UTF-8
    std::size_t run = 0;   // start of the pending run of bytes that need no escape
    const auto& plain = rules_.escapeSlash ? kPlainEscapingSlash : kPlain;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (plain[c]) continue;  // one look-up for the common byte: megabytes of Base64 pass here
      if (c >= 0x80) {
        if (checked) continue;
        if (rules_.refuseInvalidUtf8) {
          if (!isValidUtf8(text.substr(i))) return refuse(invalidUtf8);
          checked = true;
          continue;
        }
        const std::size_t n = utf8SequenceLength(text.substr(i));
        if (n > 0) {
          i += n - 1;
          continue;
        }
        out.append(text.substr(run, i - run));
        out += "\xEF\xBF\xBD";  // U+FFFD for the stray byte
        run = i + 1;
        continue;
      }
      out.append(text.substr(run, i - run));
      run = i + 1;
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '/':
          out += "\\/";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
      }
    }
    out.append(text.substr(run));
    out += '"';
    return true;
  }

  bool writeArray(const json::array& array, std::size_t depthLeft) {
    out += '[';
    for (std::size_t i = 0; i < array.size(); ++i) {
      if (i > 0) out += ',';
      if (!write(array[i], depthLeft)) {
        refusal.path.emplace_back(i);
        return false;
      }
    }
    out += ']';
    return true;
  }

  bool writeObject(const json::object& object, std::size_t depthLeft) {
    out += '{';
    bool first = true;
    for (const json::key_value_pair& member : object) {
      if (!first) out += ',';
      first = false;
      bool written = writeString(member.key());
      if (written) {
        out += ':';
        written = write(member.value(), depthLeft);
      }
      if (!written) {
        refusal.path.emplace_back(std::string(member.key()));
        return false;
      }
    }
    out += '}';
    return true;
  }

  const JsonWriteRules& rules_;
};

}  // namespace

std::optional<boost::json::value> readJson(std::string_view text, std::size_t maxDepth) {
  json::parse_options options;
  options.max_depth = maxDepth;
  json::basic_parser<PreciseHandler> parser(options);
  parser.handler().stack.reset();
  json::error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (ec || used != text.size()) return std::nullopt;
  return parser.handler().stack.release();
}

Expected<std::string, JsonWriteRefusal> writeJsonText(const boost::json::value& value,
                                                      const JsonWriteRules& rules) {
  Writer writer(rules);
  if (writer.write(value, rules.maxDepth)) return std::move(writer.out);
  // The path was added on the way back up, innermost first.
  std::reverse(writer.refusal.path.begin(), writer.refusal.path.end());
  return Unexpected(std::move(writer.refusal));
}

std::optional<std::string> writeJson(const boost::json::value& value, std::size_t maxDepth) {
  auto text = writeJsonText(value, {.maxDepth = maxDepth});
  if (!text) return std::nullopt;
  return *std::move(text);
}

bool isValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t n = utf8SequenceLength(bytes.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace kelvo::base
