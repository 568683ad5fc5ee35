#include <set>
#include <string>

#include <gtest/gtest.h>

#include "protocol/app_models.hpp"
#include "protocol/clipboard_text.hpp"
#include "protocol/file_models.hpp"
#include "protocol/model_checks.hpp"
#include "protocol/open_url_request.hpp"
#include "protocol/request_params.hpp"
#include "protocol/shell_models.hpp"
#include "protocol/window_info.hpp"

namespace kelvo {
namespace {

using namespace testing::models;

TEST(MethodModelsTest, RoundTrips) {
  expectRoundTrip(ShellResult{12, 1, "oops\n", "out \"quoted\" / \u00e9", true, false});
  expectRoundTrip(FileContent{"application/octet-stream", "aGk="});
  expectRoundTrip(FileWritten{true, 2});
  expectRoundTrip(FileStat{"2024-05-01T12:00:00Z", "/tmp/a", "e3b0c442", 9007199254740993});
  expectRoundTrip(OpenedApp{true, "org.gnome.TextEditor", "Text Editor"});
  expectRoundTrip(RunningApp{true, "org.gnome.TextEditor", "", 4242});
  expectRoundTrip(WindowInfo{false, "Files", "org.gnome.Nautilus", {480.5, 640, -20, 0}, ""});
  expectRoundTrip(ClipboardText{""});
}

TEST(MethodModelsTest, KeysWritten) {
  EXPECT_EQ(keysOf(jsonData(ShellResult{})),
            (Keys{"durationMs", "exitCode", "stderr", "stdout", "timedOut", "truncated"}));
  EXPECT_EQ(keysOf(jsonData(WindowInfoFrame{})), (Keys{"h", "w", "x", "y"}));
  EXPECT_EQ(keysOf(jsonData(WindowInfo{})),
            (Keys{"active", "appName", "bundleId", "frame", "title"}));
  EXPECT_EQ(keysOf(jsonData(RunningApp{})), (Keys{"active", "bundleId", "name", "pid"}));
  EXPECT_EQ(keysOf(jsonData(FileContent{})), (Keys{"data", "mime"}));
}

// The params models as the schema gives them: strict, with no defaults. Each refused document
// here is one the handler takes (see the lenient readers below).
TEST(MethodModelsTest, ShellRequestIsStrict) {
  using R = ShellRequest;
  using Env = std::map<std::string, std::string>;
  expectReadCases<R>({
      {R"({"command": "ls -la", "cwd": "/tmp", "env": {"A": "1"}, "timeoutMs": 5000})",
       R{"ls -la", "/tmp", Env{{"A", "1"}}, 5000}},
      // A key the model does not have is skipped.
      {R"({"command": "ls", "timeoutMs": 100, "confirmationTimeoutMs": 5, "cwd": null})",
       R{"ls", std::nullopt, std::nullopt, 100}},
      {R"({"command": "ls"})", std::nullopt, Kind::keyNotFound, "timeoutMs"},
      {R"({"command": null, "timeoutMs": 1})", std::nullopt, Kind::valueNotFound, "command"},
      {R"({"command": "ls", "timeoutMs": "100"})", std::nullopt, Kind::typeMismatch, "timeoutMs"},
      {R"({"command": "ls", "timeoutMs": 1.5})", std::nullopt, Kind::dataCorrupted, "timeoutMs"},
      {R"({"command": "ls", "env": {"A": "1", "B": 2}, "timeoutMs": 1})", std::nullopt,
       Kind::typeMismatch, "env.B"},
      {R"({"command": "ls", "cwd": 3, "timeoutMs": 1})", std::nullopt, Kind::typeMismatch, "cwd"},
  });
  EXPECT_EQ(keysOf(jsonData(R{"ls", std::nullopt, std::nullopt, 60000})),
            (Keys{"command", "timeoutMs"}));
}

TEST(MethodModelsTest, FileUploadBeginIsStrict) {
  using R = FileUploadBegin;
  expectReadCases<R>({
      {R"({"path": "/tmp/a", "sha256": "e3b0c442", "sizeBytes": 9007199254740993})",
       R{"/tmp/a", "e3b0c442", 9007199254740993}},
      {R"({"path": "/tmp/a", "data": "aGk="})", std::nullopt, Kind::keyNotFound, "sha256"},
      {R"({"path": "/tmp/a", "sha256": "x", "sizeBytes": -1.5})", std::nullopt, Kind::dataCorrupted,
       "sizeBytes"},
      {R"({"path": "/tmp/a", "sha256": "x", "sizeBytes": "2"})", std::nullopt, Kind::typeMismatch,
       "sizeBytes"},
      {R"({"path": 5, "sha256": "x", "sizeBytes": 2})", std::nullopt, Kind::typeMismatch, "path"},
  });
}

TEST(MethodModelsTest, AppRefIsStrict) {
  expectReadCases<AppRef>({
      {"{}", AppRef{}},
      {R"({"bundleId": null, "name": "Files"})", AppRef{std::nullopt, "Files"}},
      // The model keeps an empty text as it is.
      {R"({"bundleId": "", "name": "x"})", AppRef{"", "x"}},
      {R"({"bundleId": 3})", std::nullopt, Kind::typeMismatch, "bundleId"},
      {R"({"bundleId": "a", "name": false})", std::nullopt, Kind::typeMismatch, "name"},
  });
  EXPECT_EQ(jsonData(AppRef{}), "{}");
}

TEST(MethodModelsTest, OpenURLRequestIsStrict) {
  expectReadCases<OpenURLRequest>({
      {R"({"url": "https://example.com/a?b=c", "confirmationTimeoutMs": 5})",
       OpenURLRequest{"https://example.com/a?b=c"}},
      {R"({"url": ""})", OpenURLRequest{""}},
      {"{}", std::nullopt, Kind::keyNotFound, "url"},
      {R"({"url": null})", std::nullopt, Kind::valueNotFound, "url"},
      {R"({"url": 5})", std::nullopt, Kind::typeMismatch, "url"},
  });
  EXPECT_EQ(keysOf(jsonData(OpenURLRequest{"x:"})), (Keys{"url"}));
}

// The request readers take what the handlers take: ill-typed optional keys count as absent,
// unknown keys are skipped, and only a missing or unusable required key refuses.
TEST(MethodModelsTest, RequestReadersAreLenient) {
  using testing::objectOf;
  using Env = std::map<std::string, std::string>;
  EXPECT_EQ(AppParams::read(objectOf("{}")), AppParams{});
  EXPECT_EQ(AppParams::read(objectOf(R"({"bundleId": null, "name": "Files"})")),
            (AppParams{std::nullopt, "Files"}));
  EXPECT_EQ(AppParams::read(objectOf(R"({"bundleId": "", "name": 3})")), AppParams{});

  struct ShellCase {
    const char* json;
    ShellParams read;
  };
  const ShellCase shells[] = {
      {R"({"command": "ls", "timeoutMs": 100, "confirmationTimeoutMs": 5})",
       {"ls", std::nullopt, std::nullopt, 100, 5}},
      {R"({"command": "ls"})", {"ls", std::nullopt, std::nullopt, 60000, 60000}},
      {R"({"command": "ls", "timeoutMs": "100"})",
       {"ls", std::nullopt, std::nullopt, 60000, 60000}},
      {R"({"command": "ls", "env": {"A": "1", "B": 2}, "timeoutMs": 1})",
       {"ls", std::nullopt, std::nullopt, 1, 60000}},
      {R"({"command": "ls", "env": {"A": "1"}, "cwd": "/tmp", "timeoutMs": 1.5})",
       {"ls", "/tmp", Env{{"A", "1"}}, 60000, 60000}},
      {R"({"command": "ls", "cwd": 3, "timeoutMs": 1})",
       {"ls", std::nullopt, std::nullopt, 1, 60000}},
  };
  for (const ShellCase& c : shells) {
    EXPECT_EQ(ShellParams::read(objectOf(c.json)), c.read) << c.json;
  }

  EXPECT_EQ(OpenUrlParams::read(objectOf(R"({"url": "https://example.com/a?b=c"})")),
            (OpenUrlParams{"https://example.com/a?b=c", 60000}));
  EXPECT_EQ(OpenUrlParams::read(objectOf(R"({"url": "x:", "confirmationTimeoutMs": 5})")),
            (OpenUrlParams{"x:", 5}));
  EXPECT_EQ(ClipboardSetParams::read(objectOf(R"({"text": ""})")), ClipboardSetParams{""});
  EXPECT_EQ(FileDownloadParams::read(objectOf(R"({"path": "/tmp/a"})")),
            FileDownloadParams{"/tmp/a"});
  // "sha256" and "sizeBytes" are not read; the content arrives decoded.
  EXPECT_EQ(
      FileUploadParams::read(objectOf(R"({"path": "/tmp/a", "data": "aGk=", "sizeBytes": -1.5})")),
      (FileUploadParams{"/tmp/a", "hi"}));
}

TEST(MethodModelsTest, RequestReadersRefuseMissingOrUnusableRequiredKeys) {
  using testing::objectOf;
  for (const char* text : {"{}", R"({"command": 5})", R"({"command": null})"}) {
    EXPECT_THROW(ShellParams::read(objectOf(text)), protocol::InvalidRequest) << text;
  }
  for (const char* text : {R"({"url": null})", R"({"url": ""})", R"({"url": "a\u0000b"})"}) {
    EXPECT_THROW(OpenUrlParams::read(objectOf(text)), protocol::InvalidRequest) << text;
  }
  EXPECT_THROW(ClipboardSetParams::read(objectOf(R"({"text": 5})")), protocol::InvalidRequest);
  EXPECT_THROW(FileDownloadParams::read(objectOf("{}")), protocol::InvalidRequest);
  for (const char* text :
       {R"({"path": "/tmp/a"})", R"({"data": "aGk="})", R"({"path": "/tmp/a", "data": "a"})",
        R"({"path": "/tmp/a\u0000", "data": ""})"}) {
    EXPECT_THROW(FileUploadParams::read(objectOf(text)), protocol::InvalidRequest) << text;
  }
}

TEST(MethodModelsTest, ResultFailures) {
  expectReadFailure<WindowInfo>(
      R"({"active": true, "appName": "a", "bundleId": "b", "frame": {"w": 1, "x": 0, "y": 0},)"
      R"( "title": "t"})",
      Kind::keyNotFound, "frame.h");
  expectReadFailure<RunningApp>(R"({"active": 1, "bundleId": "b", "name": "n", "pid": 1})",
                                Kind::typeMismatch, "active");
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
