// Requests that act, sent to the running program: shell commands, uploads and clipboard reads.
#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fcntl.h>

#include "base/base64.hpp"
#include "base/posix_file.hpp"
#include "blackbox_support.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using boost::json::object;

std::string errorCode(const std::optional<object>& reply) {
  if (!reply || !reply->contains("error")) return "(no error)";
  return std::string(reply->at("error").at("code").as_string());
}

class ActingBlackBoxTest : public BlackBoxTest {
 protected:
  FakeConnection start() {
    std::filesystem::create_directories(root);
    scenario(linkedScenario("machine-token-1", R"("apps": [
        {"pid": 501, "bundleId": "com.example.Vault", "name": "Vault"},
        {"pid": 502, "bundleId": "org.example.Editor", "name": "Editor", "active": true}])"));
    settings(R"({"KelvoMode": "cloud", "dev.kelvo.hiddenApps": ["com.example.Vault"],
                 "dev.kelvo.fileRoots": [)" +
             dataValue(root.string()) + "]}");
    launch();
    auto connection = service.waitForConnection(0, 20s);
    if (!connection) throw std::runtime_error("no connection: " + process->output());
    return std::move(*connection);
  }
  std::optional<object> ask(FakeConnection& connection, const std::string& method,
                            const std::string& params) {
    const std::string id = std::to_string(++next_);
    return request(connection,
                   R"({"id":")" + id + R"(","method":")" + method + R"(","params":)" + params + "}",
                   id);
  }
  std::filesystem::path root = dir.path() / "Shared";
  int next_ = 0;
};

TEST_F(ActingBlackBoxTest, ShellRunAnswersWithTheCommandsOutput) {
  FakeConnection connection = start();
  auto reply = ask(connection, "shell.run",
                   R"({"command": "echo out; echo err >&2; exit 7", "env": {"X": 1}})");
  ASSERT_TRUE(reply && reply->contains("result")) << (reply ? boost::json::serialize(*reply) : "");
  const auto& result = reply->at("result").as_object();
  EXPECT_EQ(result.at("exitCode"), 7);
  EXPECT_EQ(result.at("stdout"), "out\n");
  EXPECT_EQ(result.at("stderr"), "err\n");
  EXPECT_EQ(result.at("timedOut"), false);

  auto timedOut = ask(connection, "shell.run", R"({"command": "sleep 20 &", "timeoutMs": 200})");
  ASSERT_TRUE(timedOut && timedOut->contains("result"));
  EXPECT_EQ(timedOut->at("result").at("timedOut"), true);

  EXPECT_EQ(errorCode(ask(connection, "shell.run", R"({"cmd": "ls"})")), "invalid_request");
  const auto refused = ask(connection, "shell.run", R"({"command": 5})");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->at("error").at("message"), "Invalid request");
}

TEST_F(ActingBlackBoxTest, UploadWritesIntoAnAllowedFolderOnly) {
  FakeConnection connection = start();
  const std::string inside = (root / "sub" / "note.txt").string();
  auto written = ask(connection, "files.upload.begin",
                     R"({"path": ")" + inside + R"(", "data": "aGVsbG8=", "sizeBytes": 5})");
  ASSERT_TRUE(written) << process->output();
  EXPECT_EQ(written->at("result"), (object{{"ok", true}, {"sizeBytes", 5}}));
  std::ifstream in(inside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");

  const std::string outside = (dir.path() / "Shared2" / "x.txt").string();
  auto denied =
      ask(connection, "files.upload.begin", R"({"path": ")" + outside + R"(", "data": "aGk="})");
  EXPECT_EQ(errorCode(denied), "scope_denied");
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_EQ(errorCode(ask(connection, "files.upload.begin",
                          R"({"path": ")" + inside + R"(", "data": "aGk=\n"})")),
            "invalid_request");
  // An empty path names no file, even when the program runs inside the allowed folder.
  EXPECT_EQ(errorCode(ask(connection, "files.upload.begin", R"({"path": "", "data": "aGk="})")),
            "invalid_request");
  std::ifstream again(inside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "hello");
}

// Another process that can write in the allowed folder swaps a subfolder for a link to an
// outside folder and back, as fast as it can, while uploads and downloads go through it.
TEST_F(ActingBlackBoxTest, AFolderSwappedForALinkNeverLeadsOutside) {
  FakeConnection connection = start();
  const auto outside = dir.path() / "Outside";
  std::filesystem::create_directories(outside);
  std::filesystem::create_directories(root / "sub");
  std::ofstream(outside / "f.txt") << "OUTSIDE";
  std::ofstream(root / "sub" / "f.txt") << "inside";
  std::filesystem::create_symlink(outside, root / "swap");

  const base::UniqueFd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(rootFd.valid());
  std::atomic<bool> racing{true};
  std::atomic<long> swaps{0};
  std::thread racer([&] {
    while (racing.load()) {
      if (::renameat2(rootFd.get(), "sub", rootFd.get(), "swap", RENAME_EXCHANGE) == 0) ++swaps;
    }
  });

  int downloads = 0, uploads = 0, refused = 0;
  std::vector<std::string> leaks;
  const auto until = std::chrono::steady_clock::now() + 4s;
  for (int i = 0; i < 2000 && std::chrono::steady_clock::now() < until; ++i) {
    std::optional<object> reply;
    if (i % 2 == 0) {
      reply = ask(connection, "files.download",
                  R"({"path": ")" + (root / "sub" / "f.txt").string() + R"("})");
      if (reply && reply->contains("result")) {
        ++downloads;
        const auto data = base::base64Decode(reply->at("result").at("data").as_string());
        if (data != "inside") leaks.push_back("read: " + data.value_or("?"));
      }
    } else {
      // Every other upload also makes a folder on the way.
      const std::string name =
          i % 4 == 1 ? "up" + std::to_string(i) + ".txt" : "new" + std::to_string(i) + "/up.txt";
      reply = ask(connection, "files.upload.begin",
                  R"({"path": ")" + (root / "sub" / name).string() + R"(", "data": "aGk="})");
      if (reply && reply->contains("result")) ++uploads;
    }
    ASSERT_TRUE(reply) << process->output();
    if (errorCode(reply) == "scope_denied") ++refused;
  }
  racing = false;
  racer.join();

  for (const auto& item : std::filesystem::directory_iterator(outside)) {
    if (item.path().filename() != "f.txt") leaks.push_back("written: " + item.path().string());
  }
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (item.path().filename().string().starts_with(".kelvo-write")) {
      leaks.push_back("left behind: " + item.path().string());
    }
  }
  std::ifstream secret(outside / "f.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "OUTSIDE");
  EXPECT_TRUE(leaks.empty()) << leaks.size() << " escapes, first: " << leaks.front();
  // The race ran, and both kinds of request went through it.
  EXPECT_GT(swaps.load(), 1000);
  EXPECT_GT(downloads, 0);
  EXPECT_GT(uploads, 0);
  RecordProperty("refused", refused);
}

TEST_F(ActingBlackBoxTest, ClipboardTextCopiedInAHiddenApplicationIsRefused) {
  FakeConnection connection = start();
  control("copy org.example.Editor visible text");
  // The watcher looks twice a second; wait for it to have seen the copy.
  std::optional<object> reply;
  const auto limit = std::chrono::steady_clock::now() + 20s;
  do {
    reply = ask(connection, "clipboard.get", "{}");
  } while (reply && reply->contains("result") && reply->at("result").at("text") != "visible text" &&
           std::chrono::steady_clock::now() < limit);
  ASSERT_TRUE(reply && reply->contains("result")) << process->output();
  EXPECT_EQ(reply->at("result").at("text"), "visible text");

  control("copy com.example.Vault the secret");
  do {
    reply = ask(connection, "clipboard.get", "{}");
  } while (reply && reply->contains("result") && std::chrono::steady_clock::now() < limit);
  ASSERT_TRUE(reply);
  EXPECT_EQ(errorCode(reply), "hidden_app_active");
  EXPECT_EQ(reply->at("error").at("message"), "The action involves a hidden app");
}

}  // namespace
}  // namespace kelvo::testing
