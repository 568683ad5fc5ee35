#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::platform {

// One installed application: a desktop entry of type Application.
struct ApplicationEntry {
  std::string id;    // the desktop-entry id, "org.gnome.TextEditor"; the application's bundle id
  std::string name;  // its localised name
  std::string path;  // the ".desktop" file
  // Its command starts this program, or another copy of it (OwnProgram), whatever its id.
  bool startsThisProgram = false;
  friend bool operator==(const ApplicationEntry&, const ApplicationEntry&) = default;
};

// Installed applications, starting and activating them, and the desktop's default handlers for
// addresses. Applications are started and addresses opened for agents only. Every member is
// called on the main thread.
class Applications {
 public:
  virtual ~Applications() = default;

  // The installed entry with this id (exactly); none when none is installed.
  virtual std::optional<ApplicationEntry> entry(std::string_view id) = 0;
  // The application entry in the file at `path`; none when there is none or it is no
  // application entry. Its id comes from where the file lies among folders().
  virtual std::optional<ApplicationEntry> entryAt(const std::string& path) = 0;
  // The folders holding application entries, in the order the desktop looks them up.
  virtual std::vector<std::string> folders() = 0;
  // Starts the application with startup notification. Throws std::runtime_error when it
  // cannot be started.
  virtual void launch(const ApplicationEntry& entry) = 0;
  // Asks the window manager to bring the front window of the process `pid` forward and give
  // it the focus; false when the process has no window.
  virtual bool activate(std::int32_t pid) = 0;
  // Hands `url`, unchanged, to the default handler of its scheme; false when none could be
  // started.
  virtual bool openUrl(const std::string& url) = 0;
};

}  // namespace kelvo::platform
