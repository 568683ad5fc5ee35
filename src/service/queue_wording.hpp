#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/queued_commands_offer.hpp"

namespace kelvo {

// Shared wording about queued commands.
struct QueueWording {
  QueueWording() = delete;
  // "1 command waiting" for one; the plural text, filled with the count, for any other count
  // (0 and negative counts included).
  static std::string waiting(std::int64_t count);
  // What kind of command a type names, for the owner: a known family of methods by its name
  // ("shell" and "shell.run" are a shell command), any other type as the service wrote it, and
  // nothing for an empty one.
  static std::optional<std::string> kind(std::string_view type);
  // One command as the owner reads it: its kind, then its summary ("Shell command: List files");
  // one of the two alone when the other is empty or says only the type.
  static std::string command(const QueuedCommandInfo& command);
};

}  // namespace kelvo
