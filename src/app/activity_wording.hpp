#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/input_action.hpp"
#include "protocol/availability.hpp"

namespace kelvo {

// The short localised texts the activity log stores for what happened on this
// computer. Every function is pure apart from the string-table lookup; the
// texts are resolved when worded, so old entries keep their language.
struct ActivityWording {
  ActivityWording() = delete;

  // The wording of a performed list of input actions.
  struct Actions {
    std::string summary;  // the kinds of action done, and in which application
    std::string note;     // how many actions the list held
    std::string detail;   // counts per kind; never any typed text
    friend bool operator==(const Actions&, const Actions&) = default;
  };

  // The summary of a change of availability: chosen by the new value, and for a
  // return to ready also by the old one ("activity.mac.*").
  static std::string availability(Availability from, Availability to);

  // Kinds of action (click, type, keys, scroll, drag) are named in the order
  // they first occur in the list. `appName` is the front application's name,
  // if any; an empty name still counts as a name.
  static Actions actions(std::span<const InputAction> list,
                         const std::optional<std::string>& appName);

  // How a shell command ended, then how long it took.
  static std::string terminalNote(std::int64_t exitCode, std::int64_t durationMs, bool timedOut);

  // Milliseconds up to 999 (also zero and negative), else rounded seconds,
  // else whole minutes and the remaining seconds.
  static std::string duration(std::int64_t ms);

  // A key chord in symbols: the modifiers ("cmd", "shift", ... in any letter
  // case) as their symbols, unknown ones unchanged, then the key with its first
  // character upper-cased: {"cmd", "shift", "k"} gives "⌘⇧K".
  static std::string keyName(std::span<const std::string> keys);

  // "a", "a and b", "a, b and c" as the language says ("activity.and").
  static std::string sentence(std::span<const std::string> items);
};

}  // namespace kelvo
