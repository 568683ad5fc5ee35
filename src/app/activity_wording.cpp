#include "app/activity_wording.hpp"

#include <algorithm>
#include <limits>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/text.hpp"
#include "platform/localization.hpp"

namespace kelvo {
namespace {

// The kinds of action that are counted and named, in declaration order.
enum class Part { click, type, keys, scroll, drag };

constexpr std::size_t kShownChords = 3;

// Counts come from the wire (a click count may be huge): they stop at the
// largest value instead of wrapping.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The text with its first character (grapheme cluster) in its upper-case form,
// which may be longer ("ß" gives "SS"); the rest is kept as it is.
std::string upperFirst(std::string_view text) {
  const std::string valid = base::validUtf8(text);
  const std::string first = base::prefixGraphemes(valid, 1);
  std::string upper;
  icu::UnicodeString::fromUTF8(first).toUpper(icu::Locale::getRoot()).toUTF8String(upper);
  return upper + valid.substr(first.size());
}

// The symbol of a modifier name; an unknown name is returned as passed. The
// names of the table are ASCII and no other character lower-cases to one of
// their letters, so an ASCII lower-casing finds exactly the Unicode matches.
std::string modifierSymbol(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  if (lower == "cmd" || lower == "command") return "\u2318";
  if (lower == "shift") return "\u21E7";
  if (lower == "alt" || lower == "option") return "\u2325";
  if (lower == "ctrl" || lower == "control") return "\u2303";
  if (lower == "fn") return "fn";
  return base::validUtf8(name);
}

std::string_view verbKey(Part part) {
  switch (part) {
    case Part::click:
      return "activity.verb.click";
    case Part::type:
      return "activity.verb.type";
    case Part::keys:
      return "activity.verb.keys";
    case Part::scroll:
      return "activity.verb.scroll";
    case Part::drag:
      return "activity.verb.drag";
  }
  return "activity.verb.wait";
}

std::string join(std::span<const std::string> items, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined += separator;
    joined += items[i];
  }
  return joined;
}

// One walk over an action list.
struct Tally {
  std::uint64_t moves = 0;
  std::uint64_t clicks = 0;
  std::uint64_t typed = 0;  // characters, never the text
  std::uint64_t scrolls = 0;
  std::uint64_t drags = 0;
  std::vector<std::string> chords;  // only the first ones are shown
  bool moreChords = false;
  std::vector<Part> seen;  // in order of first occurrence

  void add(const InputAction& action) {
    std::visit([this](const auto& a) { count(a); }, action.value);
  }

  void count(const InputAction::Move&) { ++moves; }
  void count(const InputAction::Click& a) {
    clicks = saturatingAdd(clicks, a.count > 0 ? static_cast<std::uint64_t>(a.count) : 1);
    see(Part::click);
  }
  void count(const InputAction::MouseDown&) { addClick(); }
  void count(const InputAction::MouseUp&) {}
  void count(const InputAction::ClickElement&) { addClick(); }
  void count(const InputAction::Type& a) { addTyped(a.text); }
  void count(const InputAction::SetValue& a) { addTyped(a.text); }
  void count(const InputAction::Key& a) {
    if (chords.size() < kShownChords) {
      chords.push_back(ActivityWording::keyName(a.keys));
    } else {
      moreChords = true;
    }
    see(Part::keys);
  }
  void count(const InputAction::Scroll&) {
    scrolls = saturatingAdd(scrolls, 1);
    see(Part::scroll);
  }
  void count(const InputAction::Drag&) {
    drags = saturatingAdd(drags, 1);
    see(Part::drag);
  }
  void count(const InputAction::Wait&) {}

  void addClick() {
    clicks = saturatingAdd(clicks, 1);
    see(Part::click);
  }
  void addTyped(std::string_view text) {
    typed = saturatingAdd(typed, base::graphemeCount(text));
    see(Part::type);
  }
  void see(Part part) {
    if (std::find(seen.begin(), seen.end(), part) == seen.end()) seen.push_back(part);
  }

  std::string piece(Part part) const {
    switch (part) {
      case Part::click:
        return clicks == 1 ? L("activity.detail.click") : L("activity.detail.clicks", clicks);
      case Part::type:
        return typed == 1 ? L("activity.detail.typeOne") : L("activity.detail.type", typed);
      case Part::keys:
        return L("activity.detail.keys", join(chords, ", ") + (moreChords ? "\u2026" : ""));
      case Part::scroll:
        return scrolls == 1 ? L("activity.detail.scroll") : L("activity.detail.scrolls", scrolls);
      case Part::drag:
        return drags == 1 ? L("activity.detail.drag") : L("activity.detail.drags", drags);
    }
    return {};
  }
};

}  // namespace

std::string ActivityWording::availability(Availability from, Availability to) {
  switch (to) {
    case Availability::asleep:
      return L("activity.mac.asleep");
    case Availability::noGUISession:
      return L("activity.mac.noSession");
    case Availability::screenLocked:
      return L("activity.mac.locked");
    case Availability::ready:
      break;
  }
  switch (from) {
    case Availability::asleep:
      return L("activity.mac.woke");
    case Availability::noGUISession:
      return L("activity.mac.sessionBack");
    case Availability::screenLocked:
      return L("activity.mac.unlocked");
    case Availability::ready:
      break;
  }
  return L("activity.mac.ready");
}

ActivityWording::Actions ActivityWording::actions(std::span<const InputAction> list,
                                                  const std::optional<std::string>& appName) {
  Tally tally;
  for (const InputAction& action : list) tally.add(action);

  std::vector<std::string> verbs;
  for (const Part part : tally.seen) verbs.push_back(L(verbKey(part)));
  if (verbs.empty()) {
    verbs.push_back(L(tally.moves > 0 ? "activity.verb.move" : "activity.verb.wait"));
  }
  const std::string phrase = upperFirst(sentence(verbs));

  std::vector<std::string> pieces;
  for (const Part part : tally.seen) pieces.push_back(tally.piece(part));
  std::string detail = join(pieces, L("list.separator"));
  if (tally.typed > 0) detail = L("activity.detail.withPrivacy", detail);

  return {
      .summary = appName ? L("activity.actionsIn", phrase, base::validUtf8(*appName)) : phrase,
      .note =
          list.size() == 1 ? L("activity.actions.one") : L("activity.actions.count", list.size()),
      .detail = std::move(detail),
  };
}

std::string ActivityWording::terminalNote(std::int64_t exitCode, std::int64_t durationMs,
                                          bool timedOut) {
  std::string note =
      timedOut ? L("activity.terminal.timedOut") : L("activity.terminal.exit", exitCode);
  return note + L("list.separator") + duration(durationMs);
}

std::string ActivityWording::duration(std::int64_t ms) {
  if (ms <= 999) return L("activity.duration.ms", ms);
  // Halves round away from zero; ms is positive here and the sum cannot overflow.
  const std::int64_t seconds = ms / 1000 + (ms % 1000 >= 500 ? 1 : 0);
  if (seconds < 60) return L("activity.duration.s", seconds);
  const std::int64_t minutes = seconds / 60;
  const std::int64_t rest = seconds % 60;
  if (rest == 0) return L("activity.duration.min", minutes);
  return L("activity.duration.minS", minutes, rest);
}

std::string ActivityWording::keyName(std::span<const std::string> keys) {
  if (keys.empty()) return {};
  std::string chord;
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) chord += modifierSymbol(keys[i]);
  return chord + upperFirst(keys.back());
}

std::string ActivityWording::sentence(std::span<const std::string> items) {
  if (items.empty()) return {};
  if (items.size() == 1) return items.front();
  return L("activity.and", join(items.first(items.size() - 1), ", "), items.back());
}

}  // namespace kelvo
