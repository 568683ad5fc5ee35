#include "platform/keychain.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace kelvo {
namespace {

using platform::SecretStatus;

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// Copies well-formed UTF-8 as it is and replaces each maximal subpart of an
// ill-formed sequence with U+FFFD (the Unicode Standard's recommended practice,
// also what WHATWG decoders do): a lead byte followed by too few continuation
// bytes gives one replacement for the whole truncated sequence, and a byte that
// cannot start a sequence (or ends the longest valid prefix) gives one on its own.
std::string decodeUtf8Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // Continuation bytes needed, and the range allowed for the first of them
    // (narrowed after E0, ED, F0 and F4 to rule out overlong forms, surrogates
    // and code points above U+10FFFF).
    std::size_t needed = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out.append(kReplacementCharacter);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool complete = true;
    for (std::size_t k = 0; k < needed; ++k, ++j) {
      if (j >= n) {
        complete = false;
        break;
      }
      const auto next = static_cast<unsigned char>(bytes[j]);
      if (next < low || next > high) {
        complete = false;
        break;
      }
      low = 0x80;
      high = 0xBF;
    }
    if (complete) {
      out.append(bytes.substr(i, j - i));
    } else {
      out.append(kReplacementCharacter);
    }
    i = j;  // on failure the offending byte is looked at again as a new start
  }
  return out;
}

}  // namespace

KeychainError::KeychainError(std::int32_t failedStatus)
    : std::runtime_error("keychain operation failed with status " + std::to_string(failedStatus)),
      status(failedStatus) {}

std::string_view Keychain::rawValue(Item item) {
  switch (item) {
    case Item::machineToken:
      return "machine_token";
  }
  return {};
}

std::optional<Keychain::Item> Keychain::itemFromRawValue(std::string_view raw) {
  if (raw == rawValue(Item::machineToken)) return Item::machineToken;
  return std::nullopt;
}

std::optional<std::string> Keychain::get(Item item) const {
  auto text = read(item);
  if (!text) return std::nullopt;
  return std::move(*text);
}

Expected<std::string, SecretStatus> Keychain::read(Item item) const {
  auto bytes = store_.read(kService, rawValue(item));
  if (!bytes) return Unexpected(bytes.error());
  return decodeUtf8Lossy(*bytes);
}

void Keychain::set(std::string_view value, Item item) const {
  const auto account = rawValue(item);
  const SecretStatus updated = store_.update(kService, account, value);
  if (updated == SecretStatus::success) return;
  if (updated != SecretStatus::itemNotFound) {
    throw KeychainError(static_cast<std::int32_t>(updated));
  }
  const SecretStatus added = store_.add(kService, account, value);
  if (added != SecretStatus::success) throw KeychainError(static_cast<std::int32_t>(added));
}

platform::SecretStatus Keychain::prepareToStore() const {
  return store_.prepareToWrite(kService, /*mayPrompt=*/true);
}

platform::SecretStatus Keychain::unlock(Item item) const {
  return store_.unlock(kService, rawValue(item));
}

platform::SecretStatus Keychain::remove(Item item) const {
  const SecretStatus status = store_.remove(kService, rawValue(item));
  return status == SecretStatus::itemNotFound ? SecretStatus::success : status;
}

}  // namespace kelvo
