#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// Key combinations that send, save or delete something at once, with what they mean to the
// owner, and the canonical form that key lists are compared in. Any thread.
struct DangerousShortcuts {
  DangerousShortcuts() = delete;

  struct Entry {
    std::string combination;        // in normal form
    std::string meaning;            // localised, shown to the owner
    std::vector<std::string> apps;  // bundle identifiers; empty means every application
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // The table, in lookup order; built on first use.
  static std::vector<Entry> entries();
  // The applications in which a plain Return sends a message.
  static const std::vector<std::string>& messengers();
  // The file managers in which Delete moves the selection to the Trash.
  static const std::vector<std::string>& fileManagers();

  // Names trimmed, lowercased and unified through the synonyms ("ctrl" and "control" become
  // "cmd": the same key here); blank names dropped; the modifiers cmd, alt, shift first (each
  // once), then the other names in order, with repeats; joined with "+".
  static std::string normalize(const std::vector<std::string>& keys);
  // The meaning of the first entry the keys match in `app` (compared ignoring letter case), or
  // nothing. Keys match an entry by their normal form or by the chord they would press.
  static std::optional<std::string> meaning(const std::vector<std::string>& keys,
                                            const std::optional<std::string>& app);
  // Whether the keys are, or would press, a plain Return or a plain Space, which press the
  // focused control.
  static bool activatesFocusedControl(const std::vector<std::string>& keys);
};

}  // namespace kelvo
