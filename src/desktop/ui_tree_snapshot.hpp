#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/ui_tree_model.hpp"

namespace kelvo::platform {
class WallClock;
}

// A snapshot of another application's interface: a flat list of described accessibility
// elements, each with a short identifier that later actions name.
namespace kelvo {

// One described element, in the form the "ui.tree" answer carries it. Its frame is in screen
// points in the accessibility API's global space: origin at the top left of the main screen, y
// growing downward. Its value holds at most 200 characters and is never read for secure fields.
using UiElementInfo = ElementElement;

// "e0", "e1", ...: the identifier of the element described `index`-th in a walk.
std::string elementIdAt(std::size_t index);

// The one-line text form of `element`, e.g. `[e3] button "OK" (100,200 80x24) disabled focused`.
// Titles and values are inserted unescaped. Never fails: a frame number that is not finite or
// does not fit a signed 64-bit integer is written clamped into that range (NaN as 0).
std::string compactLine(const UiElementInfo& element);

// The compact lines of `elements` in order, joined by single line feeds (none after the last);
// empty for no elements.
std::string compactText(const std::vector<UiElementInfo>& elements);

struct UiTreeSnapshot {
  struct App {
    std::string bundleId{};
    std::string name{};  // empty when the application has no localised name
    friend bool operator==(const App&, const App&) = default;
  };

  // How long a snapshot's element identifiers stay good.
  static constexpr std::chrono::seconds kLifetime{30};

  std::string snapshotId{};               // "snp_" and 12 characters, see makeSnapshotId
  std::optional<App> app{};               // absent when the application has no bundle identifier
  std::vector<UiElementInfo> elements{};  // in walk order, depth first, parents first
  bool truncated = false;  // the walk stopped at its depth, element-count or time limit
  std::chrono::system_clock::time_point createdAt{};  // wall time the walk completed

  // True when more than 30 s have passed from createdAt to `now`; exactly 30 s is not expired.
  bool isExpired(std::chrono::system_clock::time_point now) const;
  bool isExpired(const platform::WallClock& clock) const;

  // A source of random 64-bit values; tests pass a seeded generator or fixed values.
  using RandomBits = std::function<std::uint64_t()>;
  // The operating system's random generator.
  static RandomBits systemRandomBits();

  // "snp_" and the first 12 characters of a fresh random UUID's canonical upper-case text:
  // eight hexadecimal digits, a hyphen and three more digits, 16 characters in all.
  static std::string makeSnapshotId(const RandomBits& random);
  static std::string makeSnapshotId() { return makeSnapshotId(systemRandomBits()); }

  // The "ui.tree" result for this snapshot; the compact text only when `format` asks for it.
  UITree answer(UITreeRequestFormat format) const;

  friend bool operator==(const UiTreeSnapshot&, const UiTreeSnapshot&) = default;
};

}  // namespace kelvo
