#pragma once

#include <cstdint>
#include <string>

namespace kelvo {

// Shared wording about queued commands.
struct QueueWording {
  QueueWording() = delete;
  // "1 command waiting" for one; the plural text, filled with the count, for any other count
  // (0 and negative counts included).
  static std::string waiting(std::int64_t count);
};

}  // namespace kelvo
