#pragma once

#include <memory>
#include <span>
#include <string>

#include <openssl/evp.h>

#include "app/update/update_feed.hpp"
#include "base/base64.hpp"

namespace kelvo::testing {

// An Ed25519 key pair that signs update descriptions as the publisher does.
class UpdateSigner {
 public:
  UpdateSigner() {
    EVP_PKEY* key = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY_keygen_init(context.get());
    EVP_PKEY_keygen(context.get(), &key);
    key_.reset(key);
  }

  // The public half as the info file holds it.
  std::string publicKey() const {
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_.get(), raw, &size);
    return base::base64Encode(std::span<const std::uint8_t>(raw, size));
  }

  std::string sign(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(context.get(), signature, &size,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return base::base64Encode(std::span<const std::uint8_t>(signature, size));
  }

  // A feed document for `program` at `url` as `version`, signed.
  std::string feed(const std::string& version, const std::string& program,
                   const std::string& url = "https://updates.example/KelvoAgent") const {
    UpdateItem item{.version = version,
                    .url = url,
                    .length = program.size(),
                    .sha256 = UpdateFeed::sha256Hex(program),
                    .signature = {}};
    return document(item, sign(item.signedText()));
  }

  static std::string document(const UpdateItem& item, const std::string& signature) {
    return R"({"version":")" + item.version + R"(","url":")" + item.url + R"(","length":)" +
           std::to_string(item.length) + R"(,"sha256":")" + item.sha256 + R"(","signature":")" +
           signature + R"("})";
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
};

}  // namespace kelvo::testing
