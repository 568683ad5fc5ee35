#include "protocol/json_value.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/json_text.hpp"

namespace kelvo::json {

namespace {

constexpr double kTwoToThe63 = 9223372036854775808.0;

// Numbers beyond the double range read as infinities; a document must not carry them anywhere,
// so one walk after parsing finds the first.
bool findNonFinite(const boost::json::value& value, CodingPath& path) {
  switch (value.kind()) {
    case boost::json::kind::double_:
      return !std::isfinite(value.get_double());
    case boost::json::kind::array: {
      const auto& array = value.get_array();
      for (std::size_t i = 0; i < array.size(); ++i) {
        path.emplace_back(i);
        if (findNonFinite(array[i], path)) return true;
        path.pop_back();
      }
      return false;
    }
    case boost::json::kind::object:
      for (const auto& member : value.get_object()) {
        path.emplace_back(std::string(member.key()));
        if (findNonFinite(member.value(), path)) return true;
        path.pop_back();
      }
      return false;
    default:
      return false;
  }
}

class Serializer {
 public:
  std::string take() { return std::move(out_); }

  void write(const boost::json::value& value) {
    switch (value.kind()) {
      case boost::json::kind::null:
        out_ += "null";
        return;
      case boost::json::kind::bool_:
        out_ += value.get_bool() ? "true" : "false";
        return;
      case boost::json::kind::int64:
        writeNumber(value.get_int64());
        return;
      case boost::json::kind::uint64:
        writeNumber(value.get_uint64());
        return;
      case boost::json::kind::double_:
        if (!std::isfinite(value.get_double())) {
          throw WriteError(path_, "Unable to encode a non-finite number in JSON");
        }
        writeNumber(value.get_double());
        return;
      case boost::json::kind::string:
        writeString(value.get_string());
        return;
      case boost::json::kind::array:
        writeArray(value.get_array());
        return;
      case boost::json::kind::object:
        writeObject(value.get_object());
        return;
    }
  }

 private:
  template <class Number>
  void writeNumber(Number number) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    out_.append(buffer.data(), result.ptr);
  }

  // One pass over the text: ASCII (all of a Base64 payload) needs no UTF-8 check, so the rest of
  // the text is checked only from its first byte above 0x7F on. Nothing is written when it
  // fails: the whole document is refused.
  void writeString(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    bool checked = false;  // the text from the first non-ASCII byte on is valid UTF-8
    std::size_t run = 0;   // start of the pending run of bytes that need no escape
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x80) {
        if (!checked && !platform::isValidUtf8(text.substr(i)))
          throw WriteError(path_, "Unable to encode text that is not UTF-8");
        checked = true;
        continue;
      }
      if (c >= 0x20 && c != '"' && c != '\\' && c != '/') continue;
      out_.append(text.substr(run, i - run));
      run = i + 1;
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '/':
          out_ += "\\/";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default:
          out_ += "\\u00";
          out_ += kHex[c >> 4];
          out_ += kHex[c & 0xF];
      }
    }
    out_.append(text.substr(run));
    out_ += '"';
  }

  void writeArray(const boost::json::array& array) {
    out_ += '[';
    for (std::size_t i = 0; i < array.size(); ++i) {
      if (i > 0) out_ += ',';
      path_.emplace_back(i);
      write(array[i]);
      path_.pop_back();
    }
    out_ += ']';
  }

  void writeObject(const boost::json::object& object) {
    out_ += '{';
    bool first = true;
    for (const auto& member : object) {
      if (!first) out_ += ',';
      first = false;
      path_.emplace_back(std::string(member.key()));
      writeString(member.key());
      out_ += ':';
      write(member.value());
      path_.pop_back();
    }
    out_ += '}';
  }

  std::string out_;
  CodingPath path_;
};

}  // namespace

kelvo::Expected<boost::json::value, ReadError> parse(std::string_view bytes) {
  // The platform reader converts doubles exactly (Boost.JSON 1.81 alone may be an ulp off) and
  // rejects comments, trailing commas, invalid UTF-8 and nesting beyond the bound.
  std::optional<boost::json::value> value = platform::readJson(bytes, kMaxDepth);
  if (!value) {
    return kelvo::Unexpected(
        ReadError(ReadError::Kind::dataCorrupted, {}, "The given data was not valid JSON"));
  }
  CodingPath path;
  if (findNonFinite(*value, path)) {
    return kelvo::Unexpected(ReadError(ReadError::Kind::dataCorrupted, std::move(path),
                                       "Number is out of the range of a double"));
  }
  return *std::move(value);
}

std::optional<std::int64_t> integerValue(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::int64:
      return value.get_int64();
    case boost::json::kind::uint64:
      if (value.get_uint64() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(value.get_uint64());
    case boost::json::kind::double_: {
      const double d = value.get_double();
      // The range test comes first: it also rejects NaN and infinities, and keeps the cast
      // below defined.
      if (!(d >= -kTwoToThe63 && d < kTwoToThe63) || std::trunc(d) != d) return std::nullopt;
      return static_cast<std::int64_t>(d);
    }
    default:
      return std::nullopt;
  }
}

std::optional<double> numberValue(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::int64:
      return static_cast<double>(value.get_int64());
    case boost::json::kind::uint64:
      return static_cast<double>(value.get_uint64());
    case boost::json::kind::double_:
      if (!std::isfinite(value.get_double())) return std::nullopt;
      return value.get_double();
    default:
      return std::nullopt;
  }
}

std::string serialize(const boost::json::value& value) {
  Serializer serializer;
  serializer.write(value);
  return serializer.take();
}

}  // namespace kelvo::json
