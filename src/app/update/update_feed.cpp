#include "app/update/update_feed.hpp"

#include <array>
#include <memory>

#include <boost/json/object.hpp>
#include <boost/url/parse.hpp>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "base/base64.hpp"
#include "protocol/json_value.hpp"

namespace kelvo {

std::string UpdateItem::signedText() const {
  return "kelvo-agent-update\n" + version + "\n" + sha256 + "\n" + std::to_string(length) + "\n";
}

namespace UpdateFeed {
namespace {

bool isHexDigest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool isVersionText(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

bool isLoopback(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// https anywhere; plain http only to this computer (tests).
bool isFetchableUrl(std::string_view text) {
  auto url = boost::urls::parse_absolute_uri(text);
  if (!url || url->encoded_host().empty()) return false;
  if (url->scheme() == "https") return true;
  return url->scheme() == "http" && isLoopback(url->encoded_host());
}

}  // namespace

std::string_view toString(Refusal refusal) {
  switch (refusal) {
    case Refusal::malformed:
      return "malformed feed";
    case Refusal::badKey:
      return "unusable update key";
    case Refusal::badSignature:
      return "bad signature";
    case Refusal::badLength:
      return "wrong length";
    case Refusal::badHash:
      return "wrong digest";
  }
  return "refused";
}

Expected<UpdateItem, Refusal> parse(std::string_view document) {
  const auto malformed = Unexpected(Refusal::malformed);
  if (document.size() > kMaxFeedBytes) return malformed;
  auto parsed = json::parse(document);
  if (!parsed || !parsed->is_object()) return malformed;
  const auto& object = parsed->get_object();
  const auto textOf = [&](std::string_view key) -> std::optional<std::string> {
    const auto* value = object.if_contains(key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return std::string(value->get_string());
  };
  UpdateItem item;
  auto version = textOf("version");
  auto url = textOf("url");
  auto sha256 = textOf("sha256");
  auto signature = textOf("signature");
  if (!version || !url || !sha256 || !signature) return malformed;
  if (!isVersionText(*version) || !isFetchableUrl(*url) || !isHexDigest(*sha256)) {
    return malformed;
  }
  const auto* length = object.if_contains("length");
  if (length == nullptr) return malformed;
  std::uint64_t bytes = 0;
  if (length->is_int64() && length->get_int64() > 0) {
    bytes = static_cast<std::uint64_t>(length->get_int64());
  } else if (length->is_uint64()) {
    bytes = length->get_uint64();
  } else {
    return malformed;
  }
  if (bytes == 0 || bytes > kMaxProgramBytes) return malformed;
  item.version = std::move(*version);
  item.url = std::move(*url);
  item.length = bytes;
  item.sha256 = std::move(*sha256);
  item.signature = std::move(*signature);
  return item;
}

Expected<void, Refusal> verifySignature(const UpdateItem& item, std::string_view publicKeyBase64) {
  const auto key = base::base64Decode(publicKeyBase64);
  if (!key || key->size() != 32) return Unexpected(Refusal::badKey);
  const auto signature = base::base64Decode(item.signature);
  if (!signature || signature->size() != 64) return Unexpected(Refusal::badSignature);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(key->data()), key->size()),
      &EVP_PKEY_free);
  if (!publicKey) return Unexpected(Refusal::badKey);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  const std::string message = item.signedText();
  const bool valid =
      context &&
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) == 1 &&
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                       signature->size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) == 1;
  if (!valid) return Unexpected(Refusal::badSignature);
  return {};
}

Expected<void, Refusal> verifyProgram(const UpdateItem& item, std::string_view bytes) {
  if (bytes.size() != item.length) return Unexpected(Refusal::badLength);
  if (sha256Hex(bytes) != item.sha256) return Unexpected(Refusal::badHash);
  return {};
}

std::string sha256Hex(std::string_view bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (unsigned char b : digest) {
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 0xf]);
  }
  return hex;
}

}  // namespace UpdateFeed
}  // namespace kelvo
