#include <set>
#include <string>

#include <gtest/gtest.h>

#include "protocol/app_models.hpp"
#include "protocol/clipboard_text.hpp"
#include "protocol/file_models.hpp"
#include "protocol/model_checks.hpp"
#include "protocol/open_url_request.hpp"
#include "protocol/shell_models.hpp"
#include "protocol/window_info.hpp"

namespace kelvo {
namespace {

using namespace testing::models;

TEST(MethodModelsTest, RoundTrips) {
  expectRoundTrip(
      ShellRequest{"ls -la", "/tmp", std::map<std::string, std::string>{{"A", "1"}}, 5000});
  expectRoundTrip(ShellResult{12, 1, "oops\n", "out \"quoted\" / \u00e9", true, false});
  expectRoundTrip(FileUploadBegin{"/tmp/a", "e3b0c442", 0});
  expectRoundTrip(FileStat{"2024-05-01T12:00:00Z", "/tmp/a", "e3b0c442", 9007199254740993});
  expectRoundTrip(AppRef{"org.gnome.TextEditor", "Text Editor"});
  expectRoundTrip(RunningApp{true, "org.gnome.TextEditor", "", 4242});
  expectRoundTrip(WindowInfo{false, "Files", "org.gnome.Nautilus", {480.5, 640, -20, 0}, ""});
  expectRoundTrip(OpenURLRequest{"https://example.com/a?b=c"});
  expectRoundTrip(ClipboardText{""});
}

TEST(MethodModelsTest, KeysWritten) {
  EXPECT_EQ(keysOf(jsonData(ShellRequest{"ls", std::nullopt, std::nullopt, 60000})),
            (Keys{"command", "timeoutMs"}));
  EXPECT_EQ(keysOf(jsonData(ShellResult{})),
            (Keys{"durationMs", "exitCode", "stderr", "stdout", "timedOut", "truncated"}));
  EXPECT_EQ(keysOf(jsonData(WindowInfoFrame{})), (Keys{"h", "w", "x", "y"}));
  EXPECT_EQ(keysOf(jsonData(WindowInfo{})),
            (Keys{"active", "appName", "bundleId", "frame", "title"}));
  EXPECT_EQ(keysOf(jsonData(RunningApp{})), (Keys{"active", "bundleId", "name", "pid"}));
  EXPECT_EQ(jsonData(AppRef{}), "{}");
}

TEST(MethodModelsTest, OptionalAndUnknownKeys) {
  EXPECT_EQ(decode<AppRef>("{}"), AppRef{});
  EXPECT_EQ(decode<AppRef>(R"({"bundleId": null, "name": "Files"})"),
            (AppRef{std::nullopt, "Files"}));
  // A key the model does not have is skipped, and never written back.
  const ShellRequest shell =
      decode<ShellRequest>(R"({"command": "ls", "timeoutMs": 100, "confirmationTimeoutMs": 5})");
  EXPECT_EQ(shell, (ShellRequest{"ls", std::nullopt, std::nullopt, 100}));
  EXPECT_EQ(keysOf(jsonData(shell)), (Keys{"command", "timeoutMs"}));
}

TEST(MethodModelsTest, StrictFailures) {
  // Params the running handlers accept can still fail the models.
  expectReadFailure<ShellRequest>(R"({"command": "ls"})", Kind::keyNotFound, "timeoutMs");
  expectReadFailure<ShellRequest>(R"({"command": "ls", "timeoutMs": "100"})", Kind::typeMismatch,
                                  "timeoutMs");
  expectReadFailure<ShellRequest>(R"({"command": "ls", "env": {"A": "1", "B": 2}, "timeoutMs": 1})",
                                  Kind::typeMismatch, "env.B");
  expectReadFailure<ShellRequest>(R"({"command": "ls", "cwd": 3, "timeoutMs": 1})",
                                  Kind::typeMismatch, "cwd");
  expectReadFailure<FileUploadBegin>(R"({"path": "/tmp/a", "data": "aGk="})", Kind::keyNotFound,
                                     "sha256");
  expectReadFailure<FileUploadBegin>(R"({"path": "/tmp/a", "sha256": "x", "sizeBytes": -1.5})",
                                     Kind::dataCorrupted, "sizeBytes");
  expectReadFailure<WindowInfo>(
      R"({"active": true, "appName": "a", "bundleId": "b", "frame": {"w": 1, "x": 0, "y": 0},)"
      R"( "title": "t"})",
      Kind::keyNotFound, "frame.h");
  expectReadFailure<RunningApp>(R"({"active": 1, "bundleId": "b", "name": "n", "pid": 1})",
                                Kind::typeMismatch, "active");
  expectReadFailure<OpenURLRequest>(R"({"url": null})", Kind::valueNotFound, "url");
  expectReadFailure<ClipboardText>(R"({"text": 5})", Kind::typeMismatch, "text");
  // A result list fails as a whole, at the element's position.
  expectReadFailure<std::vector<RunningApp>>(
      R"([{"active": true, "bundleId": "b", "name": "n", "pid": 1},)"
      R"( {"active": true, "bundleId": "b", "name": "n"}])",
      Kind::keyNotFound, "[1].pid");
}

TEST(MethodModelsTest, FrameNumbers) {
  EXPECT_EQ(decode<WindowInfoFrame>(R"({"h": 2, "w": 1.5, "x": -3, "y": 1e3})"),
            (WindowInfoFrame{2.0, 1.5, -3.0, 1000.0}));
  // Non-finite numbers are never written.
  EXPECT_THROW(jsonData(WindowInfoFrame{std::numeric_limits<double>::quiet_NaN(), 0, 0, 0}),
               json::WriteError);
}

}  // namespace
}  // namespace kelvo
