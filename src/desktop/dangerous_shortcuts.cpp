#include "desktop/dangerous_shortcuts.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/localization.hpp"
#include "platform/locked_box.hpp"
#include "platform/text.hpp"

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

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kSynonyms = {{
    {"enter", "return"},
    {"esc", "escape"},
    {"backspace", "delete"},
    {"del", "delete"},
    {"option", "alt"},
    {"opt", "alt"},
    {"command", "cmd"},
    {"control", "ctrl"},
    {"meta", "cmd"},
    {"space", "space"},
    {"spacebar", "space"},
}};

constexpr std::array<std::string_view, 4> kModifierOrder = {"cmd", "ctrl", "alt", "shift"};

std::string canonicalName(std::string_view raw) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!raw.empty() && blank(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && blank(raw.back())) raw.remove_suffix(1);
  std::string name = platform::lowercased(raw);
  for (const auto& [given, becomes] : kSynonyms) {
    if (name == given) return std::string(becomes);
  }
  return name;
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
  const std::string combination = normalize(keys);
  for (const auto& entry : entries()) {
    if (entry.combination != combination) continue;
    if (entry.apps.empty()) return entry.meaning;
    if (!app) continue;
    const std::string wanted = platform::lowercased(*app);
    for (const auto& candidate : entry.apps) {
      if (platform::lowercased(candidate) == wanted) return entry.meaning;
    }
  }
  return std::nullopt;
}

bool DangerousShortcuts::activatesFocusedControl(const std::vector<std::string>& keys) {
  const std::string combination = normalize(keys);
  return combination == "return" || combination == "space";
}

}  // namespace kelvo
