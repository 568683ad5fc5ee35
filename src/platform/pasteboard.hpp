#pragma once

#include <cstdint>
#include <functional>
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

  // Has `changed` called on the main thread after each change of changeCount(), in place of any
  // earlier one; an empty function stops the calls. False when this clipboard cannot tell of
  // its changes, and changeCount() must be polled instead.
  virtual bool notifyChanges(std::function<void()> changed) {
    (void)changed;
    return false;
  }

  // The plain text on the clipboard; nothing when it holds no text (an image only, or nothing).
  virtual std::optional<std::string> text() = 0;

  // Clears the clipboard and puts `text` (UTF-8) on it as plain text; an empty text is written
  // as it is.
  virtual void setText(std::string_view text) = 0;
};

}  // namespace kelvo::platform
