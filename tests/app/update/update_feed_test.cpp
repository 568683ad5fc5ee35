#include "app/update/update_feed.hpp"

#include <string>

#include <gtest/gtest.h>

#include "app/update/update_signing.hpp"

namespace kelvo {
namespace {

using UpdateFeed::Refusal;

const std::string kProgram = "#!/bin/sh\necho new\n";

TEST(UpdateFeedTest, ReadsAFeedAndRefusesMalformedOnes) {
  testing::UpdateSigner signer;
  const std::string hash = UpdateFeed::sha256Hex(kProgram);
  const auto withLength = [&](const std::string& length) {
    return R"({"version":"1.2","url":"https://u.example/p","length":)" + length + R"(,"sha256":")" +
           hash + R"(","signature":"AAAA"})";
  };
  auto good = UpdateFeed::parse(signer.feed("1.10", kProgram, "http://127.0.0.1:9/p"));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->version, "1.10");
  EXPECT_EQ(good->length, kProgram.size());
  EXPECT_EQ(good->sha256, hash);

  const std::string malformed[] = {
      "",
      "not json",
      "[]",
      R"({"version":"1.2"})",
      signer.feed("1 .2", kProgram),
      signer.feed("", kProgram),
      signer.feed(std::string(65, '1'), kProgram),
      signer.feed("1.2", kProgram, "ftp://u.example/p"),
      signer.feed("1.2", kProgram, "http://u.example/p"),
      signer.feed("1.2", kProgram, "/relative"),
      withLength("0"),
      withLength("-5"),
      withLength("1.5"),
      withLength("\"12\""),
      withLength("536870913"),
      withLength("1e300"),
      R"({"version":"1.2","url":"https://u.example/p","length":1,"sha256":")" +
          std::string(64, 'A') + R"(","signature":"AAAA"})",
      R"({"version":"1.2","url":"https://u.example/p","length":1,"sha256":"abc","signature":"A"})",
      R"({"version":"1.2","url":"https://u.example/p","length":1,"sha256":")" + hash +
          R"(","signature":7})",
      std::string(UpdateFeed::kMaxFeedBytes + 1, ' ') + signer.feed("1.2", kProgram),
  };
  for (const std::string& document : malformed) {
    SCOPED_TRACE(document.substr(0, 200));
    auto parsed = UpdateFeed::parse(document);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), Refusal::malformed);
  }
}

TEST(UpdateFeedTest, OnlyTheUpdateKeysSignatureOverVersionDigestAndLengthPasses) {
  testing::UpdateSigner signer;
  testing::UpdateSigner stranger;
  const UpdateItem item = *UpdateFeed::parse(signer.feed("2.0", kProgram));
  EXPECT_TRUE(UpdateFeed::verifySignature(item, signer.publicKey()));

  struct Case {
    const char* name;
    UpdateItem item;
    std::string key;
    Refusal refusal;
  };
  auto relabelled = item;
  relabelled.version = "3.0";
  auto otherProgram = item;
  otherProgram.sha256 = UpdateFeed::sha256Hex("other");
  auto longer = item;
  longer.length += 1;
  auto strangers = item;
  strangers.signature = stranger.sign(item.signedText());
  auto notBase64 = item;
  notBase64.signature = "not base64!";
  auto shortSignature = item;
  shortSignature.signature = "AAAA";
  const Case cases[] = {
      {"another version", relabelled, signer.publicKey(), Refusal::badSignature},
      {"another digest", otherProgram, signer.publicKey(), Refusal::badSignature},
      {"another length", longer, signer.publicKey(), Refusal::badSignature},
      {"another key's signature", strangers, signer.publicKey(), Refusal::badSignature},
      {"signature not Base64", notBase64, signer.publicKey(), Refusal::badSignature},
      {"signature too short", shortSignature, signer.publicKey(), Refusal::badSignature},
      {"key not Base64", item, "key!", Refusal::badKey},
      {"key of 3 bytes", item, "AAAA", Refusal::badKey},
      {"empty key", item, "", Refusal::badKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto verified = UpdateFeed::verifySignature(c.item, c.key);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error(), c.refusal);
  }
}

TEST(UpdateFeedTest, FetchedBytesMustHaveTheSignedLengthAndDigest) {
  testing::UpdateSigner signer;
  const UpdateItem item = *UpdateFeed::parse(signer.feed("2.0", kProgram));
  EXPECT_TRUE(UpdateFeed::verifyProgram(item, kProgram));
  std::string changed = kProgram;
  changed[3] ^= 1;
  EXPECT_EQ(UpdateFeed::verifyProgram(item, changed).error(), Refusal::badHash);
  EXPECT_EQ(UpdateFeed::verifyProgram(item, kProgram.substr(1)).error(), Refusal::badLength);
  EXPECT_EQ(UpdateFeed::verifyProgram(item, kProgram + "x").error(), Refusal::badLength);
}

}  // namespace
}  // namespace kelvo
