#include "desktop/ui_tree_snapshot.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/clock.hpp"

namespace kelvo {

namespace {

// Truncation toward zero, clamped into the signed 64-bit range; NaN gives 0.
std::int64_t truncatedInteger(double value) {
  constexpr double kTwoToThe63 = 9223372036854775808.0;
  if (std::isnan(value)) return 0;
  if (value >= kTwoToThe63) return std::numeric_limits<std::int64_t>::max();
  if (value < -kTwoToThe63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// Every occurrence of "AX" removed in one left-to-right pass, then lower-cased.
std::string compactRole(std::string_view role) {
  std::string stripped;
  stripped.reserve(role.size());
  for (std::size_t i = 0; i < role.size();) {
    if (role.compare(i, 2, "AX") == 0) {
      i += 2;
    } else {
      stripped += role[i++];
    }
  }
  const bool ascii = std::all_of(stripped.begin(), stripped.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    for (char& c : stripped) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return stripped;
  }
  std::string lowered;
  icu::UnicodeString::fromUTF8(stripped).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
  return lowered;
}

}  // namespace

std::string elementIdAt(std::size_t index) {
  return "e" + std::to_string(index);
}

std::string compactLine(const UiElementInfo& element) {
  const ElementFrame& frame = element.frame;
  std::string line = "[" + element.id + "] " + compactRole(element.role);
  if (element.title && !element.title->empty()) line += " \"" + *element.title + "\"";
  if (element.value && !element.value->empty()) line += " value=\"" + *element.value + "\"";
  line += " (" + std::to_string(truncatedInteger(frame.x)) + "," +
          std::to_string(truncatedInteger(frame.y)) + " " +
          std::to_string(truncatedInteger(frame.w)) + "x" +
          std::to_string(truncatedInteger(frame.h)) + ")";
  if (!element.enabled) line += " disabled";
  if (element.focused) line += " focused";
  return line;
}

std::string compactText(const std::vector<UiElementInfo>& elements) {
  std::string text;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) text += '\n';
    text += compactLine(elements[i]);
  }
  return text;
}

bool UiTreeSnapshot::isExpired(std::chrono::system_clock::time_point now) const {
  const auto nowCount = now.time_since_epoch().count();
  const auto createdCount = createdAt.time_since_epoch().count();
  if (nowCount <= createdCount) return false;
  // Both come from the same clock; a difference too large to represent is surely past 30 s.
  decltype(nowCount - createdCount) elapsed = 0;
  if (__builtin_sub_overflow(nowCount, createdCount, &elapsed)) return true;
  return std::chrono::system_clock::duration(elapsed) > kLifetime;
}

bool UiTreeSnapshot::isExpired(const platform::WallClock& clock) const {
  return isExpired(clock.now());
}

UiTreeSnapshot::RandomBits UiTreeSnapshot::systemRandomBits() {
  return [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ static_cast<std::uint64_t>(device());
  };
}

std::string UiTreeSnapshot::makeSnapshotId(const RandomBits& random) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::uint64_t bits = random();
  // A random UUID's first 12 characters: 8 + 3 random hexadecimal digits around a hyphen.
  std::string id = "snp_";
  for (int digit = 10; digit >= 0; --digit) {
    id += kHex[(bits >> (digit * 4)) & 0xF];
    if (digit == 3) id += '-';
  }
  return id;
}

UITree UiTreeSnapshot::answer(UITreeRequestFormat format) const {
  UITree result{.snapshotID = snapshotId, .truncated = truncated};
  result.elements = elements;
  if (app) result.app = AppClass{app->bundleId, app->name};
  if (format == UITreeRequestFormat::compact) result.compact = compactText(elements);
  return result;
}

}  // namespace kelvo
