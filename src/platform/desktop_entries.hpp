#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::platform {

// One application entry of the desktop (a ".desktop" file of type Application).
struct DesktopEntry {
  std::string id;    // "org.gnome.TextEditor" for .../applications/org.gnome.TextEditor.desktop
  std::string name;  // Name=
  std::string startupWMClass;  // StartupWMClass=, may be empty
  std::string executable;      // file name of Exec='s program (TryExec= when Exec= has none)
  friend bool operator==(const DesktopEntry&, const DesktopEntry&) = default;
};

// What a window tells about the application that owns it.
struct WindowIdentity {
  std::optional<std::string> gtkApplicationId;  // _GTK_APPLICATION_ID
  std::optional<std::string> classInstance;     // WM_CLASS, first part
  std::optional<std::string> className;         // WM_CLASS, second part
  std::optional<std::string> executable;        // file name of the owner's program
};

// The application entries of the data folders, read once. Immutable after loading, so it may
// be read from any thread.
class DesktopEntryIndex {
 public:
  // Reads <dir>/applications/**/*.desktop of every folder; for an id present in several
  // folders the first folder wins (the XDG order: user data before system data). Unreadable
  // folders and files are skipped.
  static DesktopEntryIndex load(const std::vector<std::filesystem::path>& dataDirs);
  // $XDG_DATA_HOME (or ~/.local/share), then $XDG_DATA_DIRS (or /usr/local/share:/usr/share);
  // relative entries are ignored.
  static std::vector<std::filesystem::path> dataDirsFromEnvironment();

  const DesktopEntry* byId(std::string_view id) const;

  // The entry of a window's application, trying in turn: the GTK application id as an entry
  // id; StartupWMClass equal to the WM_CLASS instance, then class; an entry id equal to the
  // instance or class ignoring ASCII case; the program's file name. Nothing when none matches.
  const DesktopEntry* match(const WindowIdentity& window) const;

  // A window's bundle identifier: the matching entry's id, else the WM_CLASS class, else the
  // program's file name; nothing when none of these is known.
  std::optional<std::string> bundleId(const WindowIdentity& window) const;

  std::size_t size() const { return entries_.size(); }

  // The words of an Exec value, its double quotes (with their backslash escapes) taken off.
  static std::vector<std::string> commandWords(std::string_view command);
  // The program an Exec value starts, as written: its first word after an "env VAR=value..."
  // prefix; empty when there is none.
  static std::string commandProgram(std::string_view command);

  // Parses the text of one ".desktop" file; nothing unless it is a visible application entry.
  static std::optional<DesktopEntry> parse(std::string_view text, std::string id);

 private:
  std::map<std::string, DesktopEntry, std::less<>> entries_;  // by id, so lookups are ordered
};

}  // namespace kelvo::platform
