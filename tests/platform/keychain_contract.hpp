#pragma once

// What the keychain promises over any secret store, as tests typed by the store under test.
// A binary instantiates them for its stores:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, KeychainContractTest, ::testing::Types<Store>);
// where Store has `store()` (the SecretStore the keychain uses), `put(bytes)` (stores the
// machine token's bytes as they are), `stored()` (its bytes as the store holds them, nothing
// when absent) and `itemCount()` (how many machine-token items its service holds).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/keychain.hpp"

namespace kelvo::testing {

// The status set() threw, or nothing when it returned normally.
inline std::optional<std::int32_t> statusOfSet(const Keychain& keychain, std::string_view value) {
  try {
    keychain.set(value, Keychain::Item::machineToken);
    return std::nullopt;
  } catch (const KeychainError& error) {
    return error.status;
  }
}

template <class Store>
class KeychainContractTest : public ::testing::Test {
 protected:
  Store store;
  Keychain keychain{store.store()};
};

TYPED_TEST_SUITE_P(KeychainContractTest);

TYPED_TEST_P(KeychainContractTest, NeverWrittenItemReadsAsNothing) {
  EXPECT_EQ(this->keychain.get(Keychain::Item::machineToken), std::nullopt);
  const auto read = this->keychain.read(Keychain::Item::machineToken);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), platform::SecretStatus::itemNotFound);
}

TYPED_TEST_P(KeychainContractTest, EachSetReplacesTheOneItem) {
  auto& keychain = this->keychain;
  keychain.set("first token", Keychain::Item::machineToken);
  EXPECT_EQ(keychain.get(Keychain::Item::machineToken), "first token");
  EXPECT_EQ(this->store.itemCount(), 1u);

  keychain.set("second token \xE2\x9C\x93", Keychain::Item::machineToken);
  EXPECT_EQ(this->store.stored(), "second token \xE2\x9C\x93");
  EXPECT_EQ(keychain.get(Keychain::Item::machineToken), "second token \xE2\x9C\x93");
  EXPECT_EQ(this->store.itemCount(), 1u);

  // Empty is a value, not nothing.
  keychain.set("", Keychain::Item::machineToken);
  EXPECT_EQ(this->store.stored(), "");
  EXPECT_EQ(keychain.get(Keychain::Item::machineToken), "");
  EXPECT_EQ(this->store.itemCount(), 1u);
}

TYPED_TEST_P(KeychainContractTest, DeletingAnAbsentItemIsSilentAndDeletingRemoves) {
  auto& keychain = this->keychain;
  keychain.remove(Keychain::Item::machineToken);
  EXPECT_EQ(keychain.get(Keychain::Item::machineToken), std::nullopt);

  keychain.set("token", Keychain::Item::machineToken);
  keychain.remove(Keychain::Item::machineToken);
  EXPECT_EQ(this->store.itemCount(), 0u);
  EXPECT_EQ(keychain.get(Keychain::Item::machineToken), std::nullopt);
}

// Stored bytes and the text get() gives for them: valid UTF-8 unchanged, and one
// U+FFFD per maximal subpart of each ill-formed sequence.
TYPED_TEST_P(KeychainContractTest, StoredBytesDecodeWithAReplacementPerBadSequence) {
  struct DecodeCase {
    std::string_view name;
    std::string_view stored;
    std::string_view read;
  };
  const DecodeCase cases[] = {
      {"ascii", "abc", "abc"},
      {"embedded nul", std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"edges of the ranges", "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF",
       "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"},
      {"byte that never starts a sequence",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"lone continuation bytes", "\x80\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong two bytes", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong three bytes", "\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"truncated at the end", "ok\xE2\x82", "ok\xEF\xBF\xBD"},
      {"truncated four bytes then ascii", "\xF0\x9F\x98x", "\xEF\xBF\xBDx"},
      {"truncated then a new lead", "\xE2\x82\xC3\xA9", "\xEF\xBF\xBD\xC3\xA9"},
      {"nul and bad bytes", std::string_view("a\0b\xFF\xC0", 5),
       std::string_view("a\0b\xEF\xBF\xBD\xEF\xBF\xBD", 9)},
      // The example of the Unicode Standard's section on U+FFFD substitution.
      {"standard example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c\xEF\xBF\xBD\xEF\xBF\xBD"
       "d"},
  };
  for (const auto& c : cases) {
    this->store.put(c.stored);
    EXPECT_EQ(this->store.stored(), std::string(c.stored)) << c.name << ": kept as raw bytes";
    EXPECT_EQ(this->keychain.get(Keychain::Item::machineToken), std::string(c.read)) << c.name;
  }
}

REGISTER_TYPED_TEST_SUITE_P(KeychainContractTest, NeverWrittenItemReadsAsNothing,
                            EachSetReplacesTheOneItem,
                            DeletingAnAbsentItemIsSilentAndDeletingRemoves,
                            StoredBytesDecodeWithAReplacementPerBadSequence);

}  // namespace kelvo::testing
