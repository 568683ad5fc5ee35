#include "desktop/dangerous_shortcuts.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "base/locked_box.hpp"
#include "base/text.hpp"
#include "desktop/key_codes.hpp"
#include "platform/localization.hpp"

namespace kelvo {

namespace {

// "cmd" stands for Control here, so these read as the shortcuts of this desktop.
std::vector<DangerousShortcuts::Entry> buildEntries() {
  return {
      {"cmd+shift+d", L("shortcut.sendMail"), {"com.apple.mail"}},
      {"cmd+return", L("shortcut.send"), {}},
      {"return", L("shortcut.sendMessage"), DangerousShortcuts::messengers()},
      // File managers trash with Delete and delete for good with Shift+Delete; Control with
      // Backspace only deletes a word.
      {"forwarddelete", L("shortcut.moveToTrash"), DangerousShortcuts::fileManagers()},
      {"shift+forwarddelete", L("shortcut.emptyTrash"), DangerousShortcuts::fileManagers()},
      {"cmd+s", L("shortcut.save"), {}},
  };
}

LockedBox<std::vector<DangerousShortcuts::Entry>>& table() {
  static LockedBox<std::vector<DangerousShortcuts::Entry>> box(buildEntries());
  return box;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kSynonyms = {{
    {"enter", "return"},
    {"esc", "escape"},
    {"backspace", "delete"},
    {"del", "delete"},
    {"option", "alt"},
    {"opt", "alt"},
    {"command", "cmd"},
    // Control is the one key behind every name of the primary modifier here.
    {"control", "cmd"},
    {"ctrl", "cmd"},
    {"meta", "cmd"},
    {"space", "space"},
    {"spacebar", "space"},
}};

constexpr std::array<std::string_view, 3> kModifierOrder = {"cmd", "alt", "shift"};

std::string canonicalName(std::string_view raw) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!raw.empty() && blank(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && blank(raw.back())) raw.remove_suffix(1);
  std::string name = base::lowercased(raw);
  for (const auto& [given, becomes] : kSynonyms) {
    if (name == given) return std::string(becomes);
  }
  return name;
}

std::vector<std::string> names(std::string_view combination) {
  std::vector<std::string> split;
  std::size_t from = 0;
  while (from <= combination.size()) {
    const std::size_t plus = std::min(combination.find('+', from), combination.size());
    split.emplace_back(combination.substr(from, plus - from));
    from = plus + 1;
  }
  return split;
}

// Whether `keys` stand for `combination`: by name, or by what they would press (only the last
// key of a list is pressed, and "fn" holds nothing).
bool sameChord(const std::vector<std::string>& keys, const std::string& normal,
               const std::string& combination) {
  if (normal == combination) return true;
  const KeyCodes::Chord pressed = KeyCodes::chord(keys);
  return pressed.key && pressed == KeyCodes::chord(names(combination));
}

}  // namespace

const std::vector<std::string>& DangerousShortcuts::messengers() {
  // The same applications under their desktop-entry identifiers here, beside the others'.
  static const std::vector<std::string> list = {
      "com.apple.MobileSMS",
      "com.tinyspeck.slackmacgap",
      "ru.keepcoder.Telegram",
      "com.telegram.desktop",
      "com.hnc.Discord",
      "net.whatsapp.WhatsApp",
      "com.microsoft.teams2",
      "com.apple.iChat",
      "com.slack.Slack",
      "slack",
      "org.telegram.desktop",
      "com.discordapp.Discord",
      "discord",
  };
  return list;
}

const std::vector<std::string>& DangerousShortcuts::fileManagers() {
  static const std::vector<std::string> list = {
      "org.gnome.Nautilus", "org.kde.dolphin", "nemo", "thunar", "caja", "pcmanfm", "pcmanfm-qt",
  };
  return list;
}

std::vector<DangerousShortcuts::Entry> DangerousShortcuts::entries() {
  return table().value();
}

std::string DangerousShortcuts::normalize(const std::vector<std::string>& keys) {
  std::vector<std::string> names;
  for (const auto& key : keys) {
    std::string name = canonicalName(key);
    if (!name.empty()) names.push_back(std::move(name));
  }
  std::vector<std::string> ordered;
  for (std::string_view modifier : kModifierOrder) {
    if (std::find(names.begin(), names.end(), modifier) != names.end()) {
      ordered.emplace_back(modifier);
    }
  }
  for (auto& name : names) {
    if (std::find(kModifierOrder.begin(), kModifierOrder.end(), name) == kModifierOrder.end()) {
      ordered.push_back(std::move(name));
    }
  }
  std::string joined;
  for (const auto& name : ordered) {
    if (!joined.empty()) joined += '+';
    joined += name;
  }
  return joined;
}

std::optional<std::string> DangerousShortcuts::meaning(const std::vector<std::string>& keys,
                                                       const std::optional<std::string>& app) {
  const std::string normal = normalize(keys);
  for (const auto& entry : entries()) {
    if (!sameChord(keys, normal, entry.combination)) continue;
    if (entry.apps.empty()) return entry.meaning;
    if (!app) continue;
    const std::string wanted = base::lowercased(*app);
    for (const auto& candidate : entry.apps) {
      if (base::lowercased(candidate) == wanted) return entry.meaning;
    }
  }
  return std::nullopt;
}

bool DangerousShortcuts::activatesFocusedControl(const std::vector<std::string>& keys) {
  const std::string normal = normalize(keys);
  return sameChord(keys, normal, "return") || sameChord(keys, normal, "space");
}

}  // namespace kelvo
