#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace kelvo {

// One update as the feed describes it: a build of the program for this system.
struct UpdateItem {
  std::string version;
  // Where the program's bytes are fetched ("https://", or "http://" to a loopback host).
  std::string url;
  std::uint64_t length = 0;
  // SHA-256 of the program's bytes, 64 lower-case hexadecimal digits.
  std::string sha256;
  // Base64 Ed25519 signature of signedText() by the update key's private half.
  std::string signature;

  // What the signature covers: version, digest and length together, so a signed build cannot
  // be offered under another version.
  std::string signedText() const;
};

// Reading and checking the update feed. Pure functions; any thread.
namespace UpdateFeed {

inline constexpr std::size_t kMaxFeedBytes = 64 * 1024;
inline constexpr std::uint64_t kMaxProgramBytes = 512ull * 1024 * 1024;

enum class Refusal {
  malformed,  // not the feed's JSON object, or a field missing, of the wrong type or out of range
  badKey,     // the update key is not the Base64 of a 32-byte Ed25519 public key
  badSignature,  // the signature does not verify with the update key
  badLength,     // the fetched bytes are not as long as the feed says
  badHash,       // the fetched bytes do not have the feed's digest
};
std::string_view toString(Refusal refusal);

// Reads a feed document: a JSON object with "version" (1 to 64 printable ASCII characters),
// "url", "length" (1 to kMaxProgramBytes), "sha256" and "signature" (texts); other keys are
// ignored.
Expected<UpdateItem, Refusal> parse(std::string_view document);

// Checks the item's signature with the update key (Base64 of the raw Ed25519 public key).
Expected<void, Refusal> verifySignature(const UpdateItem& item, std::string_view publicKeyBase64);

// Checks fetched bytes against the item's length and digest.
Expected<void, Refusal> verifyProgram(const UpdateItem& item, std::string_view bytes);

// SHA-256 of `bytes` in lower-case hexadecimal.
std::string sha256Hex(std::string_view bytes);

}  // namespace UpdateFeed

}  // namespace kelvo
