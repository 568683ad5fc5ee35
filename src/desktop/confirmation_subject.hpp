#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace kelvo {

// What the owner is asked to confirm. Two subjects are equal when they are the same case with
// equal payloads. Build one with the factories (ConfirmationSubject::shellCommand("ls")) and
// inspect it through `value` (std::visit / std::get_if) or the accessors below.
struct ConfirmationSubject {
  struct ShellCommand {
    std::string command;
    friend bool operator==(const ShellCommand&, const ShellCommand&) = default;
  };
  struct FileDelete {
    std::string path;
    friend bool operator==(const FileDelete&, const FileDelete&) = default;
  };
  struct FileWrite {
    std::string path;
    friend bool operator==(const FileWrite&, const FileWrite&) = default;
  };
  struct OpenUrl {
    std::string url;  // as received
    friend bool operator==(const OpenUrl&, const OpenUrl&) = default;
  };
  struct SubmitButton {
    std::string title;
    friend bool operator==(const SubmitButton&, const SubmitButton&) = default;
  };
  struct DialogButton {
    std::string title;
    std::string app;
    friend bool operator==(const DialogButton&, const DialogButton&) = default;
  };
  struct KeyShortcut {
    std::string keys;  // normalised key combination
    std::string app;   // the frontmost application's name
    std::string meaning;
    friend bool operator==(const KeyShortcut&, const KeyShortcut&) = default;
  };

  // Alternatives in declaration order.
  using Case = std::variant<ShellCommand, FileDelete, FileWrite, OpenUrl, SubmitButton,
                            DialogButton, KeyShortcut>;
  Case value;

  static ConfirmationSubject shellCommand(std::string command) {
    return {ShellCommand{std::move(command)}};
  }
  static ConfirmationSubject fileDelete(std::string path) { return {FileDelete{std::move(path)}}; }
  static ConfirmationSubject fileWrite(std::string path) { return {FileWrite{std::move(path)}}; }
  static ConfirmationSubject openUrl(std::string url) { return {OpenUrl{std::move(url)}}; }
  static ConfirmationSubject submitButton(std::string title) {
    return {SubmitButton{std::move(title)}};
  }
  static ConfirmationSubject dialogButton(std::string title, std::string app) {
    return {DialogButton{std::move(title), std::move(app)}};
  }
  static ConfirmationSubject keyShortcut(std::string keys, std::string app, std::string meaning) {
    return {KeyShortcut{std::move(keys), std::move(app), std::move(meaning)}};
  }

  // The kind string under which a remembered answer is kept: it names the whole case, so
  // remembering "shell" covers every command. One of "shell", "file_delete", "file_write",
  // "open_url", "submit_button", "dialog_button", "key_shortcut".
  std::string_view kind() const;

  // The confirmation panel's headline (localised "confirm.title.*" text; the key-shortcut title
  // is a format filled with the meaning) and the line shown below it.
  std::string title() const;
  std::string detail() const;

  friend bool operator==(const ConfirmationSubject&, const ConfirmationSubject&) = default;
};

// The owner's answer to a confirmation or question.
struct ConfirmationDecision {
  enum class Kind { allowed, denied, timedOut };

  Kind kind = Kind::denied;
  // Only meaningful for `allowed`: the remember box was ticked, or the answer came from an
  // earlier remembered allowance. Always false for the other kinds.
  bool remember = false;

  static constexpr ConfirmationDecision allowed(bool remember) { return {Kind::allowed, remember}; }
  static constexpr ConfirmationDecision denied() { return {Kind::denied, false}; }
  static constexpr ConfirmationDecision timedOut() { return {Kind::timedOut, false}; }

  constexpr bool isAllowed() const { return kind == Kind::allowed; }

  friend bool operator==(const ConfirmationDecision&, const ConfirmationDecision&) = default;
};

}  // namespace kelvo
