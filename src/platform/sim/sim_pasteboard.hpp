#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/pasteboard.hpp"

namespace kelvo::platform {

// The simulated clipboard. Unlike a real one it may be used from any thread; tests change its
// contents as another application would and read back what the program wrote.
class SimPasteboard final : public Pasteboard {
 public:
  explicit SimPasteboard(std::optional<std::string> text = std::nullopt) : text_(std::move(text)) {}

  std::int64_t changeCount() override;
  std::optional<std::string> text() override;
  void setText(std::string_view text) override;

  // Another application replaced the contents: plain text, or nothing when it put only
  // non-text data (an image) there. Counts as one change.
  void copyFromElsewhere(std::optional<std::string> text);

  // Every text this program wrote through setText(), oldest first.
  std::vector<std::string> writes() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
  std::int64_t changeCount_ = 0;
  std::vector<std::string> writes_;
};

}  // namespace kelvo::platform
