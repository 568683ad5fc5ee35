#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::platform {

// The system clipboard that copy and paste use. All members are called on the main thread.
class Pasteboard {
 public:
  virtual ~Pasteboard() = default;

  // A number that changes whenever the clipboard's contents change, whoever changed them (this
  // program included). Only equality between two reads means anything.
  virtual std::int64_t changeCount() = 0;

  // The plain text on the clipboard; nothing when it holds no text (an image only, or nothing).
  virtual std::optional<std::string> text() = 0;

  // Clears the clipboard and puts `text` (UTF-8) on it as plain text; an empty text is written
  // as it is.
  virtual void setText(std::string_view text) = 0;
};

}  // namespace kelvo::platform
