// Runs inside the private desktop session (scripts/desktop-session.sh), against
// its unlocked gnome-keyring.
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

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/keychain.hpp"
#include "platform/keychain_contract.hpp"
#include "platform/linux/freedesktop/libsecret_store.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace kelvo::platform {
namespace {

using testing::statusOfSet;

namespace fs = std::filesystem;
using Item = Keychain::Item;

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

  std::optional<std::string> read(std::string_view, std::string_view account) override {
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

  const std::string& service() const { return service_; }

 private:
  SecretStore& inner_;
  std::string service_;
};

std::string uniqueService() {
  return "dev.kelvo.agent.itest." + std::to_string(getpid()) + "." + randomHex(8);
}

// A child process started by argv (never through a shell), with optional pipes
// to its standard input and from its standard output (its standard error is
// then discarded). Stopped by pid when it goes out of scope.
class Process {
 public:
  Process(const std::vector<std::string>& argv, bool pipeIn, bool pipeOut) {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (pipeIn && pipe2(in, O_CLOEXEC) != 0) return;
    if (pipeOut && pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipeIn) posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    if (pipeOut) {
      posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pipeIn) {
      close(in[0]);
      in_ = in[1];
    }
    if (pipeOut) {
      close(out[1]);
      out_ = out[0];
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    closeInput();
    if (out_ >= 0) close(out_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }

  void write(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::write(in_, text.data(), text.size());
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void closeInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  // Reads standard output up to and without the first newline (or its end).
  std::string readLine() {
    std::string line;
    char c = 0;
    while (::read(out_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }
  std::string readAll() {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(out_, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    return text;
  }
  // The exit status, after the process ended by itself.
  int wait() {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

struct Output {
  int status;
  std::string text;
};

Output run(const std::vector<std::string>& argv) {
  Process process(argv, false, true);
  std::string text = process.readAll();
  return Output{process.wait(), std::move(text)};
}

// How many items the service holds with these attributes, and their labels,
// seen through secret-tool rather than through the store under test.
struct Listing {
  int count = 0;
  std::vector<std::string> labels;
};

Listing listItems(const std::string& service) {
  const auto output =
      run({"secret-tool", "search", "--all", "service", service, "account", "machine_token"});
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
  EXPECT_EQ(store.read(service, "machine_token"), bytes);

  EXPECT_EQ(store.update(service, "machine_token", "replaced"), SecretStatus::success);
  EXPECT_EQ(store.read(service, "machine_token"), "replaced");
  EXPECT_EQ(listItems(service).count, 1);

  // D-Bus carries only valid UTF-8 attribute texts.
  EXPECT_EQ(store.add(service, "bad\xFF", "x"), SecretStatus::badParameter);
  EXPECT_EQ(store.read(service, std::string_view("nul\0", 4)), std::nullopt);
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

// A bus of our own without service activation, so that nothing but the keyring
// this test starts can answer for the Secret Service.
std::string busConfig(const fs::path& socket) {
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" +
         socket.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

// Steps through a keyring's life on a private bus: absent, started (the store
// reconnects), then locked (nothing unlocks without a prompt, and none is shown).
std::string privateKeyringReport() {
  const kelvo::testing::TempDir dir("kelvo-keyring");
  const std::string root = dir.path().string();
  for (const char* sub : {"data", "runtime", "home"}) fs::create_directory(fs::path(root) / sub);
  chmod((fs::path(root) / "runtime").c_str(), 0700);
  std::ofstream(fs::path(root) / "bus.conf") << busConfig(fs::path(root) / "bus");

  Process bus({"dbus-daemon", "--nofork", "--print-address=1",
               "--config-file=" + (fs::path(root) / "bus.conf").string()},
              false, true);
  const std::string address = bus.readLine();
  if (!bus.started() || address.empty()) return "no bus";
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  setenv("XDG_DATA_HOME", (fs::path(root) / "data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (fs::path(root) / "runtime").c_str(), 1);
  setenv("HOME", (fs::path(root) / "home").c_str(), 1);

  LibsecretStore store;
  ScopedServiceStore scoped(store, uniqueService());
  const Keychain keychain(scoped);
  // One statement per step: the calls must happen in this order.
  std::string text = "absent:";
  text += " get=" + describe(keychain.get(Item::machineToken));
  text += " set=" + describe(statusOfSet(keychain, "token"));
  text += " ready=" + describe(keychain.availability());
  text += " prepare=" + describe(keychain.prepareToStore());

  Process keyring({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                  true, false);
  keyring.write(randomHex(24) + "\n");
  keyring.closeInput();
  if (run({"gdbus", "wait", "--session", "--timeout", "60", "org.freedesktop.secrets"}).status !=
      0) {
    return text + " keyring did not start";
  }
  text += " started:";
  text += " prepare=" + describe(keychain.prepareToStore());
  text += " set=" + describe(statusOfSet(keychain, "token"));
  text += " get=" + describe(keychain.get(Item::machineToken));

  const auto locked =
      run({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
           "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
           "['/org/freedesktop/secrets/collection/login']"});
  if (locked.status != 0) return text + " could not lock";
  ScopedServiceStore other(store, uniqueService());
  text += " locked:";
  text += " get=" + describe(keychain.get(Item::machineToken));
  text += " set=" + describe(statusOfSet(keychain, "new"));
  text += " add=" + describe(statusOfSet(Keychain(other), "new"));
  text +=
      " remove=" + std::to_string(static_cast<std::int32_t>(scoped.remove("", "machine_token")));
  // The owner may be asked to unlock it; nobody can show the prompt on this bus, so the answer
  // is still "locked" (and a store that answers is no missing one).
  text += " ready=" + describe(keychain.availability());
  text += " prepare=" + describe(keychain.prepareToStore());
  return text;
}

TEST(LibsecretStoreDeathTest, AbsentThenLockedKeyringNeverPrompts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(report(privateKeyringReport()), ::testing::ExitedWithCode(0),
              "REPORT absent: get=none set=-25291 ready=-25291 prepare=-25291 started: "
              "prepare=ok set=ok get=token "
              "locked: get=none set=-25308 add=-25308 remove=-25308 ready=ok prepare=-25308 END");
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
  std::optional<std::string> stored() { return scoped.read("", "machine_token"); }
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
