#include "app/keyring_access.hpp"

#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "platform/sim/memory_secret_store.hpp"

namespace kelvo::testing {
namespace {

using platform::SecretStatus;
using Operation = platform::MemorySecretStore::Operation;

// A token given up (a removal the keyring refused) stays given up until the token that takes its
// place is kept: a read under way when the new token is handed over still gives nothing, not
// the old token.
TEST(KeyringAccessTest, AReadBeforeTheNewTokenIsKeptNeverGivesTheTokenGivenUp) {
  boost::asio::io_context io;
  platform::MemorySecretStore store;
  const Keychain keychain(store);
  keychain.set("refused-token", Keychain::Item::machineToken);
  KeyringAccess keyring({keychain, io.get_executor(), io.get_executor(), io.get_executor()});
  const auto run = [&io] {
    io.restart();
    io.poll();
  };

  store.failWith(Operation::remove, SecretStatus::ioError);
  keyring.removeToken();
  run();
  ASSERT_TRUE(keyring.removalPending());

  std::optional<KeyringAccess::Token> before;
  keyring.readToken([&](KeyringAccess::Token token) { before = std::move(token); });
  keyring.storeToken("new-token", {});
  run();
  ASSERT_TRUE(before);
  ASSERT_FALSE(*before);
  EXPECT_EQ(before->error(), SecretStatus::itemNotFound);
  EXPECT_FALSE(keyring.removalPending());

  std::optional<KeyringAccess::Token> after;
  keyring.readToken([&](KeyringAccess::Token token) { after = std::move(token); });
  run();
  ASSERT_TRUE(after && *after);
  EXPECT_EQ(**after, "new-token");
  EXPECT_EQ(store.peek(Keychain::kService, "machine_token"), "new-token");
}

}  // namespace
}  // namespace kelvo::testing
