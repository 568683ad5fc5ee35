// Grapheme clusters through ICU's character break iterator over UTF-8 text.

#include "base/text.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include <unicode/locid.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "base/json_text.hpp"

namespace kelvo::base {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// One character decoded at a byte offset. ICU's UTF-8 macros take 32-bit
// indexes, so they only ever see the few bytes of this one character.
struct Decoded {
  UChar32 c;           // negative for an ill-formed sequence
  std::size_t length;  // bytes consumed, at least 1
};

Decoded decodeAt(std::string_view bytes, std::size_t at) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
  const std::size_t remaining = bytes.size() - at;
  const auto limit = static_cast<std::int32_t>(remaining < 4 ? remaining : 4);
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(s, i, limit, c);
  return {c, static_cast<std::size_t>(i)};
}

bool isTrimmed(UChar32 c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

struct BreakIteratorCloser {
  void operator()(UBreakIterator* it) const { ubrk_close(it); }
};
struct UTextCloser {
  void operator()(UText* text) const { utext_close(text); }
};

// Calls `boundary(offset)` for each grapheme boundary after the start, in
// order, until it returns false. `text` must be valid UTF-8.
template <class F>
void forEachBoundary(std::string_view text, F&& boundary) {
  if (text.empty()) return;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextCloser> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
  if (U_FAILURE(status)) return;
  std::unique_ptr<UBreakIterator, BreakIteratorCloser> it(
      ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
  if (U_FAILURE(status)) return;
  ubrk_setUText(it.get(), utext.get(), &status);
  if (U_FAILURE(status)) return;
  // With a UTF-8 UText the iterator's positions are byte offsets, but they
  // come back as 32-bit values; texts past that size are not measured here.
  for (std::int32_t at = ubrk_next(it.get()); at != UBRK_DONE; at = ubrk_next(it.get())) {
    if (!boundary(static_cast<std::size_t>(at))) return;
  }
}

// Texts too long for ICU's 32-bit offsets are measured in code points, an
// upper bound of their grapheme count; no real text of this program is that long.
constexpr std::size_t kMaxIcuText =
    static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += decodeAt(text, at).length) ++count;
  return count;
}

}  // namespace

std::string validUtf8(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  std::string result;
  result.reserve(bytes.size() + 8);
  for (std::size_t at = 0; at < bytes.size();) {
    const Decoded d = decodeAt(bytes, at);
    if (d.c < 0) {
      result.append(kReplacement);
    } else {
      result.append(bytes.substr(at, d.length));
    }
    at += d.length;
  }
  return result;
}

std::string latin1ToUtf8(std::string_view bytes) {
  std::string result;
  result.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      result.push_back(c);
    } else {
      result.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      result.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return result;
}

std::size_t graphemeCount(std::string_view text) {
  const std::string valid = validUtf8(text);
  if (valid.size() > kMaxIcuText) return codePointCount(valid);
  std::size_t count = 0;
  forEachBoundary(valid, [&](std::size_t) {
    ++count;
    return true;
  });
  return count;
}

std::string prefixGraphemes(std::string_view text, std::size_t count) {
  std::string valid = validUtf8(text);
  if (count == 0) return {};
  if (valid.size() > kMaxIcuText) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < valid.size(); ++n) at += decodeAt(valid, at).length;
    valid.resize(at);
    return valid;
  }
  std::size_t seen = 0;
  std::size_t end = valid.size();
  forEachBoundary(valid, [&](std::size_t at) {
    if (++seen < count) return true;
    end = at;
    return false;
  });
  valid.resize(end);
  return valid;
}

namespace {

std::string caseMapped(std::string_view text, bool upper) {
  const std::string valid = validUtf8(text);
  if (valid.size() > kMaxIcuText) return valid;
  const bool ascii = std::all_of(valid.begin(), valid.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string mapped = valid;
    const char from = upper ? 'a' : 'A';
    const char to = upper ? 'A' : 'a';
    for (char& c : mapped) {
      if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
    }
    return mapped;
  }
  auto unicode = icu::UnicodeString::fromUTF8(valid);
  if (upper) {
    unicode.toUpper(icu::Locale::getRoot());
  } else {
    unicode.toLower(icu::Locale::getRoot());
  }
  std::string mapped;
  unicode.toUTF8String(mapped);
  return mapped;
}

}  // namespace

std::string lowercased(std::string_view text) {
  return caseMapped(text, false);
}

std::string uppercased(std::string_view text) {
  return caseMapped(text, true);
}

std::vector<std::string> graphemeChunks(std::string_view text, std::size_t perChunk) {
  const std::string valid = validUtf8(text);
  if (perChunk == 0) perChunk = 1;
  std::vector<std::string> chunks;
  std::size_t chunkStart = 0;
  std::size_t inChunk = 0;
  const auto boundary = [&](std::size_t at) {
    if (++inChunk == perChunk) {
      chunks.emplace_back(valid, chunkStart, at - chunkStart);
      chunkStart = at;
      inChunk = 0;
    }
    return true;
  };
  if (valid.size() > kMaxIcuText) {
    for (std::size_t at = 0; at < valid.size();) boundary(at += decodeAt(valid, at).length);
  } else {
    forEachBoundary(valid, boundary);
  }
  if (chunkStart < valid.size() || chunks.empty()) chunks.emplace_back(valid.substr(chunkStart));
  return chunks;
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
  const std::string valid = validUtf8(text);
  std::string_view view(valid);
  std::size_t begin = 0;
  while (begin < view.size()) {
    const Decoded d = decodeAt(view, begin);
    if (!isTrimmed(d.c)) break;
    begin += d.length;
  }
  // Walk forwards remembering where the last kept character ends, so the end
  // is found without decoding UTF-8 backwards.
  std::size_t end = begin;
  for (std::size_t at = begin; at < view.size();) {
    const Decoded d = decodeAt(view, at);
    at += d.length;
    if (!isTrimmed(d.c)) end = at;
  }
  return std::string(view.substr(begin, end - begin));
}

}  // namespace kelvo::base
