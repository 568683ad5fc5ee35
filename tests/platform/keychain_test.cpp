#include "platform/keychain.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/sim/memory_secret_store.hpp"

namespace kelvo {
namespace {

using platform::MemorySecretStore;
using platform::SecretStatus;
using Operation = MemorySecretStore::Operation;
using Item = Keychain::Item;

constexpr std::string_view kAccount = "machine_token";

// The status set() threw, or nothing when it returned normally.
std::optional<std::int32_t> statusOfSet(const Keychain& keychain, std::string_view value) {
  try {
    keychain.set(value, Item::machineToken);
    return std::nullopt;
  } catch (const KeychainError& error) {
    return error.status;
  }
}

std::vector<Operation> operations(const MemorySecretStore& store) {
  std::vector<Operation> result;
  for (const auto& call : store.calls()) {
    EXPECT_EQ(call.service, "dev.kelvo.agent");
    EXPECT_EQ(call.account, kAccount);
    result.push_back(call.operation);
  }
  return result;
}

class KeychainTest : public ::testing::Test {
 protected:
  MemorySecretStore store;
  Keychain keychain{store};
};

TEST(KeychainItemTest, OnlyTheMachineTokenRawValueBuildsAnItem) {
  EXPECT_EQ(Keychain::rawValue(Item::machineToken), "machine_token");
  EXPECT_EQ(Keychain::itemFromRawValue("machine_token"), Item::machineToken);
  for (std::string_view other :
       {std::string_view(""), std::string_view("machineToken"), std::string_view("Machine_Token"),
        std::string_view("machine_token "), std::string_view("machine_token\0", 14)}) {
    EXPECT_EQ(Keychain::itemFromRawValue(other), std::nullopt) << other;
  }
}

TEST_F(KeychainTest, NeverWrittenItemReadsAsNothing) {
  EXPECT_EQ(keychain.get(Item::machineToken), std::nullopt);
}

TEST_F(KeychainTest, SecondSetUpdatesTheOneItemInsteadOfAdding) {
  keychain.set("first", Item::machineToken);
  EXPECT_THAT(operations(store), ::testing::ElementsAre(Operation::update, Operation::add));
  store.clearCalls();

  keychain.set("second", Item::machineToken);
  EXPECT_THAT(operations(store), ::testing::ElementsAre(Operation::update));
  EXPECT_EQ(store.itemCount(), 1u);
  EXPECT_EQ(store.peek("dev.kelvo.agent", kAccount), "second");
  EXPECT_EQ(keychain.get(Item::machineToken), "second");
}

TEST_F(KeychainTest, EmptyStringIsStoredAndReadsBackAsEmptyNotNothing) {
  keychain.set("", Item::machineToken);
  EXPECT_EQ(store.peek("dev.kelvo.agent", kAccount), "");
  EXPECT_EQ(keychain.get(Item::machineToken), "");
}

TEST_F(KeychainTest, DeletingAnAbsentItemIsSilentAndDeletingRemoves) {
  keychain.remove(Item::machineToken);
  EXPECT_EQ(keychain.get(Item::machineToken), std::nullopt);

  keychain.set("token", Item::machineToken);
  keychain.remove(Item::machineToken);
  EXPECT_EQ(store.itemCount(), 0u);
  EXPECT_EQ(keychain.get(Item::machineToken), std::nullopt);
}

// Stored bytes and the text get() gives for them: valid UTF-8 unchanged, and one
// U+FFFD per maximal subpart of each ill-formed sequence.
struct DecodeCase {
  std::string_view name;
  std::string_view stored;
  std::string_view read;
};

const DecodeCase kDecodeCases[] = {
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
    // The example of the Unicode Standard's section on U+FFFD substitution.
    {"standard example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
     "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
     "b\xEF\xBF\xBD"
     "c\xEF\xBF\xBD\xEF\xBF\xBD"
     "d"},
};

TEST_F(KeychainTest, StoredBytesDecodeWithAReplacementPerBadSequence) {
  for (const auto& c : kDecodeCases) {
    store.put("dev.kelvo.agent", kAccount, c.stored);
    EXPECT_EQ(keychain.get(Item::machineToken), std::string(c.read)) << c.name;
  }
}

// Forced statuses of update and add, and what set() does with them.
struct SetFailureCase {
  std::string_view name;
  std::optional<SecretStatus> update;
  std::optional<SecretStatus> add;
  std::optional<std::int32_t> thrown;
  std::vector<Operation> calls;
};

TEST_F(KeychainTest, SetThrowsTheStatusOfTheFailingCall) {
  const SetFailureCase cases[] = {
      {"update fails: no add is tried",
       SecretStatus::authFailed,
       std::nullopt,
       -25293,
       {Operation::update}},
      {"update of a locked item",
       SecretStatus::interactionNotAllowed,
       std::nullopt,
       -25308,
       {Operation::update}},
      {"add fails after item-not-found",
       SecretStatus::itemNotFound,
       SecretStatus::ioError,
       -36,
       {Operation::update, Operation::add}},
      {"add finds a duplicate",
       SecretStatus::itemNotFound,
       SecretStatus::duplicateItem,
       -25299,
       {Operation::update, Operation::add}},
      {"add succeeds after item-not-found",
       SecretStatus::itemNotFound,
       std::nullopt,
       std::nullopt,
       {Operation::update, Operation::add}},
  };
  for (const auto& c : cases) {
    MemorySecretStore failing;
    failing.failWith(Operation::update, c.update);
    failing.failWith(Operation::add, c.add);
    EXPECT_EQ(statusOfSet(Keychain(failing), "new"), c.thrown) << c.name;
    EXPECT_EQ(operations(failing), c.calls) << c.name;
    EXPECT_EQ(failing.peek("dev.kelvo.agent", kAccount),
              c.thrown ? std::nullopt : std::optional<std::string>("new"))
        << c.name;
  }
}

TEST_F(KeychainTest, UnavailableOrLockedStoreReadsNothingAndRefusesWrites) {
  keychain.set("token", Item::machineToken);

  store.setAvailable(false);
  EXPECT_EQ(keychain.get(Item::machineToken), std::nullopt);
  EXPECT_EQ(statusOfSet(keychain, "other"), static_cast<std::int32_t>(SecretStatus::notAvailable));
  EXPECT_NO_THROW(keychain.remove(Item::machineToken));

  store.setAvailable(true);
  store.setLocked(true);
  EXPECT_EQ(keychain.get(Item::machineToken), std::nullopt);
  EXPECT_EQ(statusOfSet(keychain, "other"), -25308);
  EXPECT_NO_THROW(keychain.remove(Item::machineToken));

  store.setLocked(false);
  EXPECT_EQ(keychain.get(Item::machineToken), "token");
}

TEST_F(KeychainTest, UnreadableItemReadsAsNothing) {
  keychain.set("token", Item::machineToken);
  store.failWith(Operation::read, SecretStatus::authFailed);
  EXPECT_EQ(keychain.get(Item::machineToken), std::nullopt);
}

}  // namespace
}  // namespace kelvo
