#include "desktop/confirmation_subject.hpp"

#include <type_traits>

#include "platform/localization.hpp"

namespace kelvo {

namespace {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// Quotation marks around a button label: U+00AB and U+00BB.
constexpr std::string_view openQuote = "\u00AB";
constexpr std::string_view closeQuote = "\u00BB";
// An em dash (U+2014) with a space on each side.
constexpr std::string_view dash = " \u2014 ";

std::string quoted(std::string_view text) {
  std::string result(openQuote);
  result += text;
  result += closeQuote;
  return result;
}

}  // namespace

std::string_view ConfirmationSubject::kind() const {
  return std::visit(Overloaded{
                        [](const ShellCommand&) { return std::string_view("shell"); },
                        [](const FileDelete&) { return std::string_view("file_delete"); },
                        [](const FileWrite&) { return std::string_view("file_write"); },
                        [](const OpenUrl&) { return std::string_view("open_url"); },
                        [](const SubmitButton&) { return std::string_view("submit_button"); },
                        [](const DialogButton&) { return std::string_view("dialog_button"); },
                        [](const KeyShortcut&) { return std::string_view("key_shortcut"); },
                    },
                    value);
}

std::string ConfirmationSubject::title() const {
  return std::visit(
      Overloaded{
          [](const ShellCommand&) { return L("confirm.title.shell"); },
          [](const FileDelete&) { return L("confirm.title.fileDelete"); },
          [](const FileWrite&) { return L("confirm.title.fileWrite"); },
          [](const OpenUrl&) { return L("confirm.title.openUrl"); },
          [](const SubmitButton&) { return L("confirm.title.submitButton"); },
          [](const DialogButton&) { return L("confirm.title.dialogButton"); },
          [](const KeyShortcut& s) { return L("confirm.title.keyShortcut", s.meaning); },
      },
      value);
}

std::string ConfirmationSubject::detail() const {
  return std::visit(Overloaded{
                        [](const ShellCommand& s) { return s.command; },
                        [](const FileDelete& s) { return s.path; },
                        [](const FileWrite& s) { return s.path; },
                        [](const OpenUrl& s) { return s.url; },
                        [](const SubmitButton& s) { return quoted(s.title); },
                        [](const DialogButton& s) { return s.app + ": " + quoted(s.title); },
                        [](const KeyShortcut& s) {
                          return s.app + ": " + s.keys + std::string(dash) + s.meaning;
                        },
                    },
                    value);
}

}  // namespace kelvo
