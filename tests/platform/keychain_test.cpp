#include "platform/keychain.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/keychain_contract.hpp"
#include "platform/sim/memory_secret_store.hpp"

namespace kelvo {
namespace {

using testing::statusOfSet;

using platform::MemorySecretStore;
using platform::SecretStatus;
using Operation = MemorySecretStore::Operation;
using Item = Keychain::Item;

constexpr std::string_view kAccount = "machine_token";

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

TEST_F(KeychainTest, SecondSetUpdatesTheItemInsteadOfAdding) {
  keychain.set("first", Item::machineToken);
  EXPECT_THAT(operations(store), ::testing::ElementsAre(Operation::update, Operation::add));
  store.clearCalls();

  keychain.set("second", Item::machineToken);
  EXPECT_THAT(operations(store), ::testing::ElementsAre(Operation::update));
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

std::optional<SecretStatus> whyNone(const Keychain& keychain) {
  const auto read = keychain.read(Item::machineToken);
  if (read) return std::nullopt;
  return read.error();
}

TEST_F(KeychainTest, UnavailableOrLockedStoreReadsNothingTellsWhyAndRefusesWrites) {
  keychain.set("token", Item::machineToken);

  store.setAvailable(false);
  EXPECT_EQ(keychain.get(Item::machineToken), std::nullopt);
  EXPECT_EQ(whyNone(keychain), SecretStatus::notAvailable);
  EXPECT_EQ(statusOfSet(keychain, "other"), static_cast<std::int32_t>(SecretStatus::notAvailable));
  // A removal that could not be done says why: the item stays.
  EXPECT_EQ(keychain.remove(Item::machineToken), SecretStatus::notAvailable);

  store.setAvailable(true);
  store.setLocked(true);
  EXPECT_EQ(keychain.get(Item::machineToken), std::nullopt);
  EXPECT_EQ(whyNone(keychain), SecretStatus::interactionNotAllowed);
  EXPECT_EQ(statusOfSet(keychain, "other"), -25308);
  EXPECT_EQ(keychain.remove(Item::machineToken), SecretStatus::interactionNotAllowed);
  // A locked store holding no token says so: nothing is kept behind the lock.
  MemorySecretStore lockedEmpty;
  lockedEmpty.setLocked(true);
  EXPECT_EQ(whyNone(Keychain(lockedEmpty)), SecretStatus::itemNotFound);

  store.setLocked(false);
  EXPECT_EQ(keychain.get(Item::machineToken), "token");
  EXPECT_EQ(keychain.remove(Item::machineToken), SecretStatus::success);
  EXPECT_EQ(keychain.remove(Item::machineToken), SecretStatus::success) << "none left is done";
}

TEST_F(KeychainTest, UnlockIsTheStoresPromptAnsweredByTheUser) {
  struct Case {
    std::string_view name;
    std::optional<bool> answer;
    SecretStatus status;
    std::optional<std::string> readAfter;
  };
  const Case cases[] = {
      {"nobody answers", std::nullopt, SecretStatus::interactionNotAllowed, std::nullopt},
      {"declined", false, SecretStatus::userCanceled, std::nullopt},
      {"unlocked", true, SecretStatus::success, "token"},
  };
  for (const auto& c : cases) {
    MemorySecretStore locked;
    locked.put(Keychain::kService, kAccount, "token");
    locked.setLocked(true);
    locked.answerPromptsWith(c.answer);
    const Keychain lockedKeychain(locked);
    EXPECT_EQ(lockedKeychain.unlock(Item::machineToken), c.status) << c.name;
    EXPECT_EQ(lockedKeychain.get(Item::machineToken), c.readAfter) << c.name;
  }
  // An open store needs no prompt.
  EXPECT_EQ(keychain.unlock(Item::machineToken), SecretStatus::success);
}

TEST_F(KeychainTest, UnreadableItemReadsAsNothing) {
  keychain.set("token", Item::machineToken);
  store.failWith(Operation::read, SecretStatus::authFailed);
  EXPECT_EQ(keychain.get(Item::machineToken), std::nullopt);
}

}  // namespace
}  // namespace kelvo

namespace kelvo::testing {
namespace {

// The memory store under the keychain's contract.
struct MemoryStore {
  platform::MemorySecretStore memory;
  platform::SecretStore& store() { return memory; }
  void put(std::string_view bytes) { memory.put(Keychain::kService, "machine_token", bytes); }
  std::optional<std::string> stored() const {
    return memory.peek(Keychain::kService, "machine_token");
  }
  std::size_t itemCount() const { return memory.itemCount(); }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Memory, KeychainContractTest, ::testing::Types<MemoryStore>);

}  // namespace kelvo::testing
