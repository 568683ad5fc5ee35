#include "desktop/confirmation_policy.hpp"

#include <optional>
#include <string>

#include <boost/url/parse.hpp>

namespace kelvo {

namespace {

bool equalsLowercase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The characters a URL holds as they are: unreserved, reserved and '%'.
bool isUrlCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

// Percent-encodes what a URL cannot hold (spaces, other bytes, a '%' that starts no escape), so
// that a text is refused only for its structure, never for one character.
std::string encodeForParsing(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool escape =
        c == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2]);
    if (isUrlCharacter(c) && (c != '%' || escape)) {
      out += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
  return out;
}

}  // namespace

bool isWebAddress(std::string_view text) {
  // Only an absolute URL has a scheme; anything that fails to parse is not a web address.
  const std::string encoded = encodeForParsing(text);
  const auto url = boost::urls::parse_uri(encoded);
  if (!url) return false;
  const std::string_view scheme = url->scheme();
  return equalsLowercase(scheme, "http") || equalsLowercase(scheme, "https");
}

bool ConfirmationPolicy::requiresConfirmation(const ConfirmationSubject& subject) const {
  using S = ConfirmationSubject;
  const S::Case& value = subject.value;
  if (std::holds_alternative<S::ShellCommand>(value)) return confirmShell;
  if (std::holds_alternative<S::FileDelete>(value)) return confirmFileDelete;
  if (std::holds_alternative<S::FileWrite>(value)) return confirmFileWrite;
  if (const auto* open = std::get_if<S::OpenUrl>(&value)) {
    return confirmNonHttpUrl && !isWebAddress(open->url);
  }
  if (std::holds_alternative<S::SubmitButton>(value)) return confirmDangerousActions;
  if (std::holds_alternative<S::DialogButton>(value)) return confirmDialogActions;
  if (std::holds_alternative<S::KeyShortcut>(value)) return confirmDangerousActions;
  return true;  // unreachable: every case is listed above
}

ConfirmationPolicy ConfirmationPolicy::read(json::ObjectReader& reader) {
  // The version is read first: forms before version 2 had no dialog or shortcut switches of
  // their own, so those confirmations are switched on whatever the older form said.
  const std::optional<std::int64_t> storedVersion = reader.optional<std::int64_t>("version");
  const bool older = !storedVersion || *storedVersion < currentVersion;

  ConfirmationPolicy policy;
  policy.confirmShell = reader.optional<bool>("confirmShell").value_or(true);
  policy.confirmFileDelete = reader.optional<bool>("confirmFileDelete").value_or(true);
  policy.confirmFileWrite = reader.optional<bool>("confirmFileWrite").value_or(false);
  policy.confirmNonHttpUrl = reader.optional<bool>("confirmNonHttpUrl").value_or(true);

  // The older key is consulted only when the newer one is absent.
  std::optional<bool> dangerous = reader.optional<bool>("confirmDangerousActions");
  if (!dangerous) dangerous = reader.optional<bool>("confirmSubmitButtons");
  std::optional<bool> dialogs = reader.optional<bool>("confirmDialogActions");
  if (!dialogs) dialogs = reader.optional<bool>("confirmDialogButtons");

  policy.confirmDangerousActions = older || dangerous.value_or(true);
  policy.confirmDialogActions = older || dialogs.value_or(true);
  policy.version = currentVersion;
  return policy;
}

void ConfirmationPolicy::write(json::ObjectWriter& writer) const {
  writer.field("confirmShell", confirmShell);
  writer.field("confirmFileDelete", confirmFileDelete);
  writer.field("confirmFileWrite", confirmFileWrite);
  writer.field("confirmNonHttpUrl", confirmNonHttpUrl);
  writer.field("confirmDangerousActions", confirmDangerousActions);
  writer.field("confirmDialogActions", confirmDialogActions);
  // Always the current format: a policy that was read has been upgraded.
  writer.field("version", currentVersion);
}

}  // namespace kelvo
