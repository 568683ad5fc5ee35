// Runs inside the private desktop session (scripts/desktop-session.sh), against
// its unlocked gnome-keyring.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/keychain.hpp"
#include "platform/keychain_contract.hpp"
#include "platform/linux/freedesktop/libsecret_store.hpp"
#include "support/piped_process.hpp"
#include "support/private_keyring.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::platform {
namespace {

using testing::statusOfSet;

namespace fs = std::filesystem;
using Item = Keychain::Item;
using namespace std::chrono_literals;

constexpr std::int32_t kNotAvailable = -25291;
constexpr std::int32_t kInteractionNotAllowed = -25308;

std::string randomHex(std::size_t length) {
  std::random_device device;
  std::string out;
  for (std::size_t i = 0; i < length; ++i) out.push_back("0123456789abcdef"[device() % 16]);
  return out;
}

// Files the application's items under a service of their own, so that tests
// running side by side in one session never touch each other's items (or a
// token another test seeded for the application).
class ScopedServiceStore final : public SecretStore {
 public:
  ScopedServiceStore(SecretStore& inner, std::string service)
      : inner_(inner), service_(std::move(service)) {}

  Expected<std::string, SecretStatus> read(std::string_view, std::string_view account) override {
    return inner_.read(service_, account);
  }
  SecretStatus update(std::string_view, std::string_view account, std::string_view bytes) override {
    return inner_.update(service_, account, bytes);
  }
  SecretStatus add(std::string_view, std::string_view account, std::string_view bytes) override {
    return inner_.add(service_, account, bytes);
  }
  SecretStatus remove(std::string_view, std::string_view account) override {
    return inner_.remove(service_, account);
  }
  SecretStatus prepareToWrite(std::string_view, bool mayPrompt) override {
    return inner_.prepareToWrite(service_, mayPrompt);
  }
  SecretStatus unlock(std::string_view, std::string_view account) override {
    return inner_.unlock(service_, account);
  }
  void abandonPrompts() override { inner_.abandonPrompts(); }
  std::string lastFailure() const override { return inner_.lastFailure(); }

  const std::string& service() const { return service_; }

 private:
  SecretStore& inner_;
  std::string service_;
};

std::string uniqueService() {
  return "dev.kelvo.agent.itest." + std::to_string(getpid()) + "." + randomHex(8);
}

// How many items the service holds with these attributes, and their labels,
// seen through secret-tool rather than through the store under test.
struct Listing {
  int count = 0;
  std::vector<std::string> labels;
};

Listing listItems(const std::string& service) {
  const auto output = testing::runProgram(
      {"secret-tool", "search", "--all", "service", service, "account", "machine_token"});
  Listing listing;
  std::istringstream lines(output.text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("[/", 0) == 0) ++listing.count;
    if (line.rfind("label = ", 0) == 0) listing.labels.push_back(line.substr(8));
  }
  return listing;
}

class LibsecretKeychainTest : public ::testing::Test {
 protected:
  void TearDown() override { scoped.remove("", "machine_token"); }

  LibsecretStore store;
  ScopedServiceStore scoped{store, uniqueService()};
  Keychain keychain{scoped};
};

// The keychain's own behaviour over this store is the contract run at the end of this file.
TEST_F(LibsecretKeychainTest, TheItemIsLabelledForTheOwner) {
  keychain.set("token", Item::machineToken);
  const auto listing = listItems(scoped.service());
  EXPECT_EQ(listing.count, 1);
  EXPECT_EQ(listing.labels, std::vector<std::string>{"KelvoAgent machine_token"});
}

TEST_F(LibsecretKeychainTest, StoreKeepsRawBytesAndReportsMissingAndDuplicateItems) {
  const std::string service = scoped.service();
  const std::string bytes("a\0b\xFF\xC0", 5);

  EXPECT_EQ(store.update(service, "machine_token", "x"), SecretStatus::itemNotFound);
  EXPECT_EQ(store.remove(service, "machine_token"), SecretStatus::itemNotFound);
  EXPECT_EQ(store.add(service, "machine_token", bytes), SecretStatus::success);
  EXPECT_EQ(store.add(service, "machine_token", "again"), SecretStatus::duplicateItem);
  EXPECT_EQ(*store.read(service, "machine_token"), bytes);

  EXPECT_EQ(store.update(service, "machine_token", "replaced"), SecretStatus::success);
  EXPECT_EQ(*store.read(service, "machine_token"), "replaced");
  EXPECT_EQ(listItems(service).count, 1);

  // D-Bus carries only valid UTF-8 attribute texts.
  EXPECT_EQ(store.add(service, "bad\xFF", "x"), SecretStatus::badParameter);
  EXPECT_EQ(store.read(service, std::string_view("nul\0", 4)).error(), SecretStatus::badParameter);
}

std::map<std::string, std::string> filesUnder(const std::vector<fs::path>& roots) {
  std::map<std::string, std::string> files;
  for (const auto& root : roots) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
      if (!it->is_regular_file(error)) continue;
      std::ifstream file(it->path(), std::ios::binary);
      files[it->path().string()] = std::string(std::istreambuf_iterator<char>(file), {});
    }
  }
  return files;
}

TEST_F(LibsecretKeychainTest, SecretIsNeverWrittenToDiskInClear) {
  const char* data = std::getenv("XDG_DATA_HOME");
  ASSERT_NE(data, nullptr) << "run inside scripts/desktop-session.sh";
  const fs::path keyrings = fs::path(data) / "keyrings";
  std::vector<fs::path> roots = {keyrings};
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    if (const char* value = std::getenv(name)) roots.emplace_back(value);
  }

  const auto before = filesUnder({keyrings});
  const std::string secret = "kelvo-secret-" + randomHex(32);
  keychain.set(secret, Item::machineToken);
  ASSERT_EQ(keychain.get(Item::machineToken), secret);

  // The keyring on disk did take the item...
  const auto after = filesUnder({keyrings});
  ASSERT_FALSE(after.empty());
  EXPECT_NE(before, after);
  // ...and no file anywhere in the session's folders holds the secret as is.
  for (const auto& [path, contents] : filesUnder(roots)) {
    EXPECT_EQ(contents.find(secret), std::string::npos) << path;
  }
}

TEST_F(LibsecretKeychainTest, CallsFromManyThreadsAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 8;
  std::vector<std::unique_ptr<ScopedServiceStore>> stores;
  for (int t = 0; t < kThreads; ++t) {
    stores.push_back(std::make_unique<ScopedServiceStore>(store, uniqueService()));
  }
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const Keychain own(*stores[t]);
      for (int round = 0; round < kRounds; ++round) {
        const std::string value = "token " + std::to_string(t) + "." + std::to_string(round);
        if (statusOfSet(own, value) || own.get(Item::machineToken) != value) ++wrong[t];
      }
      own.remove(Item::machineToken);
      if (own.get(Item::machineToken)) ++wrong[t];
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

// The death tests below run their statement in a fresh copy of this program, so
// the session bus they reach is the one in their own environment. They report on
// standard error and the parent matches that report.
[[noreturn]] void report(const std::string& text) {
  std::fprintf(stderr, "REPORT %s END\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(0);
}

std::string describe(const std::optional<std::string>& value) {
  return value ? *value : "none";
}
std::string describe(const std::optional<std::int32_t>& status) {
  return status ? std::to_string(*status) : "ok";
}
std::string describe(SecretStatus status) {
  return status == SecretStatus::success ? "ok" : std::to_string(static_cast<std::int32_t>(status));
}

TEST(LibsecretStoreDeathTest, WithoutASessionBusNothingIsReadAndWritesFail) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelvo-no-bus", 1);
        LibsecretStore store;
        const Keychain keychain(store);
        const auto got = keychain.get(Item::machineToken);
        const auto set = statusOfSet(keychain, "token");
        keychain.remove(Item::machineToken);
        report("get=" + describe(got) + " set=" + describe(set));
      },
      ::testing::ExitedWithCode(0), "REPORT get=none set=-25291 END");
}

std::string describe(const Expected<std::string, SecretStatus>& read) {
  return read ? *read : describe(read.error());
}

// Steps through a keyring's life on a private bus: absent, started (the store reconnects), then
// locked (nothing unlocks without a prompt; the prompts the owner may be shown find nobody to
// show them on this bus, so they end with it still locked).
std::string privateKeyringReport() {
  const kelvo::testing::TempDir dir("kelvo-keyring");
  kelvo::testing::PrivateKeyring keyring(dir.path(), /*withPrompter=*/false);
  if (!keyring.started()) return "no bus";
  setenv("DBUS_SESSION_BUS_ADDRESS", keyring.address().c_str(), 1);

  LibsecretStore store;
  ScopedServiceStore scoped(store, uniqueService());
  const Keychain keychain(scoped);
  // One statement per step: the calls must happen in this order.
  std::string text = "absent:";
  text += " read=" + describe(keychain.read(Item::machineToken));
  text += " set=" + describe(statusOfSet(keychain, "token"));
  text += " prepare=" + describe(keychain.prepareToStore());
  text += " unlock=" + describe(keychain.unlock(Item::machineToken));

  if (!keyring.startKeyring()) return text + " keyring did not start";
  text += " started:";
  text += " prepare=" + describe(keychain.prepareToStore());
  text += " set=" + describe(statusOfSet(keychain, "token"));
  text += " read=" + describe(keychain.read(Item::machineToken));

  if (!keyring.lock()) return text + " could not lock";
  ScopedServiceStore other(store, uniqueService());
  text += " locked:";
  text += " read=" + describe(keychain.read(Item::machineToken));
  // A locked keyring still tells that it holds no such item.
  text += " other=" + describe(Keychain(other).read(Item::machineToken));
  text += " set=" + describe(statusOfSet(keychain, "new"));
  text += " add=" + describe(statusOfSet(Keychain(other), "new"));
  text +=
      " remove=" + std::to_string(static_cast<std::int32_t>(scoped.remove("", "machine_token")));
  text += " prepare=" + describe(keychain.prepareToStore());
  text += " unlock=" + describe(keychain.unlock(Item::machineToken));
  return text;
}

TEST(LibsecretStoreDeathTest, AbsentThenLockedKeyringNeverPrompts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(report(privateKeyringReport()), ::testing::ExitedWithCode(0),
              "REPORT absent: read=-25291 set=-25291 prepare=-25291 unlock=-25291 started: "
              "prepare=ok set=ok read=token "
              "locked: read=-25308 other=-25300 set=-25308 add=-25308 remove=-25308 "
              "prepare=-128 unlock=-128 END");
}

// A keyring that stops answering (it keeps its name) gives noAnswer within the call bound and is
// used again once it answers. The wait for the owner's answer to a prompt left unanswered ends
// when it is abandoned, and the keyring is still there (the prompt was not dismissed).
std::string silentKeyringReport() {
  using Clock = std::chrono::steady_clock;
  const kelvo::testing::TempDir dir("kelvo-keyring");
  kelvo::testing::PrivateKeyring keyring(dir.path(), /*withPrompter=*/true);
  if (!keyring.started()) return "no bus";
  setenv("DBUS_SESSION_BUS_ADDRESS", keyring.address().c_str(), 1);
  if (!keyring.startKeyring()) return "keyring did not start";

  LibsecretStore store(LibsecretBounds{.call = 1s, .prompt = 60s});
  ScopedServiceStore scoped(store, uniqueService());
  const Keychain keychain(scoped);
  std::string text = "set=" + describe(statusOfSet(keychain, "token"));
  if (!keyring.pauseKeyring()) return text + " could not stop it";
  const auto stopped = Clock::now();
  text += " stopped: read=" + describe(keychain.read(Item::machineToken));
  text += Clock::now() - stopped < 3s ? " in time" : " late";
  keyring.resumeKeyring();
  text += " answering: read=" + describe(keychain.read(Item::machineToken));

  if (!keyring.lock()) return text + " could not lock";
  std::atomic<bool> done = false;
  SecretStatus unlocked = SecretStatus::success;
  std::thread owner([&] {
    unlocked = keychain.unlock(Item::machineToken);
    done = true;
  });
  // The prompt comes up meanwhile; a wait that begins after an abandonment is abandoned by the
  // next.
  const auto asked = Clock::now();
  while (!done && Clock::now() - asked < 20s) {
    std::this_thread::sleep_for(200ms);
    if (Clock::now() - asked > 2s) store.abandonPrompts();
  }
  owner.join();
  text += " abandoned: unlock=" + describe(unlocked);
  text += " then read=" + describe(keychain.read(Item::machineToken));
  return text;
}

TEST(LibsecretStoreDeathTest, ASilentKeyringAndAnUnansweredPromptHoldNothingUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(report(silentKeyringReport()), ::testing::ExitedWithCode(0),
              "REPORT set=ok stopped: read=-25290 in time answering: read=token "
              "abandoned: unlock=-128 then read=-25308 END");
}

// The store under the keychain's contract, in a service of its own.
struct LibsecretUnderContract {
  LibsecretStore libsecret;
  ScopedServiceStore scoped{libsecret, uniqueService()};

  ~LibsecretUnderContract() { scoped.remove("", "machine_token"); }
  SecretStore& store() { return scoped; }
  void put(std::string_view bytes) {
    if (scoped.update("", "machine_token", bytes) == SecretStatus::itemNotFound) {
      scoped.add("", "machine_token", bytes);
    }
  }
  std::optional<std::string> stored() {
    auto bytes = scoped.read("", "machine_token");
    return bytes ? std::optional(*bytes) : std::nullopt;
  }
  std::size_t itemCount() const {
    return static_cast<std::size_t>(listItems(scoped.service()).count);
  }
};

}  // namespace
}  // namespace kelvo::platform

namespace kelvo::testing {
INSTANTIATE_TYPED_TEST_SUITE_P(Libsecret, KeychainContractTest,
                               ::testing::Types<platform::LibsecretUnderContract>);
}  // namespace kelvo::testing
