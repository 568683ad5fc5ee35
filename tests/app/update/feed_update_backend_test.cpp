#include "app/update/feed_update_backend.hpp"

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "app/update/app_mover.hpp"
#include "app/update/update_fetch.hpp"
#include "app/update/update_signing.hpp"
#include "platform/bundle_info.hpp"
#include "platform/hop.hpp"
#include "service/network_context.hpp"
#include "support/fake_service.hpp"
#include "support/temp_dir.hpp"

namespace kelvo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFeedUrl = "https://updates.example/feed.json";
constexpr const char* kProgramUrl = "https://updates.example/KelvoAgent";
const std::string kProgram = "#!/bin/sh\necho version 2\n";

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Version 1.9 installed in a scratch prefix and running, a feed served from memory.
class FeedUpdateBackendTest : public ::testing::Test {
 protected:
  FeedUpdateBackendTest() {
    fs::create_directories(installed.parent_path());
    std::ofstream(installed) << "version 1.9";
    std::ofstream(installed.parent_path() / "KelvoAgent.info.json")
        << R"({"CFBundleShortVersionString":"1.9","KelvoGatewayURL":"wss://g.example"})";
    served[kProgramUrl] = kProgram;
  }

  std::unique_ptr<FeedUpdateBackend> makeBackend(std::string key = {}) {
    auto backend = std::make_unique<FeedUpdateBackend>(FeedUpdateBackend::Services{
        .main = io.get_executor(),
        .fetch = [this](std::string url, std::size_t maxBytes)
            -> platform::Task<Expected<std::string, std::string>> {
          fetched.push_back(url);
          auto found = served.find(url);
          if (found == served.end()) co_return Unexpected(std::string("status 404"));
          if (found->second.size() > maxBytes) co_return Unexpected(std::string("too large"));
          co_return found->second;
        },
        .feedUrl = kFeedUrl,
        .publicKey = key.empty() ? signer.publicKey() : key,
        .runningVersion = "1.9",
        .installedProgram = installed,
        .stagingFolder = staging,
    });
    return backend;
  }

  // Starts the backend, keeping what it reports.
  void start(FeedUpdateBackend& backend) {
    backend.start([this](std::string version) { reported.push_back(version); },
                  [this](std::optional<std::string> problem) { ended.push_back(problem); });
  }

  // Runs one check to its end.
  std::optional<std::string> check(FeedUpdateBackend& backend) {
    std::optional<std::string> problem;
    bool done = false;
    platform::spawn(io.get_executor(), [&]() -> platform::Task<void> {
      problem = co_await backend.check();
      done = true;
    });
    io.restart();
    io.run();
    EXPECT_TRUE(done);
    return problem;
  }

  testing::UpdateSigner signer;
  testing::TempDir dir{"kelvo-feed"};
  fs::path installed = dir.path() / "prefix/libexec/kelvo-agent/KelvoAgent";
  fs::path staging = dir.path() / "cache/update";
  boost::asio::io_context io;
  std::map<std::string, std::string> served;
  std::vector<std::string> fetched;
  std::vector<std::string> reported;
  std::vector<std::optional<std::string>> ended;
};

TEST_F(FeedUpdateBackendTest, RefusedFeedsAndProgramsStageNothing) {
  struct Case {
    const char* name;
    std::string feed;
    bool programFetched;
  };
  testing::UpdateSigner stranger;
  std::string altered = kProgram;
  altered[0] = '?';
  const Case cases[] = {
      {"no feed", "", false},
      {"malformed feed", R"({"version":"2.0"})", false},
      {"signed by another key", stranger.feed("2.0", kProgram, kProgramUrl), false},
      {"program not as signed", signer.feed("2.0", altered, kProgramUrl), true},
      {"program longer than signed", signer.feed("2.0", kProgram.substr(2), kProgramUrl), true},
      {"program missing", signer.feed("2.0", kProgram, "https://updates.example/gone"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    served.erase(kFeedUrl);
    if (!c.feed.empty()) served[kFeedUrl] = c.feed;
    fetched.clear();
    ended.clear();
    auto backend = makeBackend();
    start(*backend);
    const auto problem = check(*backend);
    EXPECT_TRUE(problem);
    ASSERT_EQ(ended.size(), 2u) << "the check at start and this one";
    EXPECT_TRUE(ended[0] && ended[1] == problem) << "each ends telling why it failed";
    EXPECT_EQ(fetched.size(), c.programFetched ? 4u : 2u) << "start and check each fetch";
    EXPECT_TRUE(reported.empty());
    EXPECT_FALSE(backend->staged());
    EXPECT_FALSE(fs::exists(staging / "update.json"));
    EXPECT_FALSE(backend->installStaged());
    EXPECT_EQ(contents(installed), "version 1.9");
  }
}

TEST_F(FeedUpdateBackendTest, ACheckedUpdateIsStagedReportedOnceAndInstalledAtQuit) {
  served[kFeedUrl] = signer.feed("2.0", kProgram, kProgramUrl);
  {
    auto backend = makeBackend();
    start(*backend);
    io.run();
    EXPECT_EQ(reported, std::vector<std::string>{"2.0"});
    ASSERT_TRUE(backend->staged());
    EXPECT_FALSE(check(*backend)) << "nothing newer";
    EXPECT_EQ(fetched, (std::vector<std::string>{kFeedUrl, kProgramUrl, kFeedUrl}));
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_EQ(ended, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
  }

  // The next start reports the staged update before any fetch; quitting installs it.
  served.erase(kFeedUrl);
  auto backend = makeBackend();
  start(*backend);
  EXPECT_EQ(reported, (std::vector<std::string>{"2.0", "2.0"}));
  backend->willQuit();
  EXPECT_EQ(contents(installed), kProgram);
  EXPECT_EQ(AppMover::installedVersion(installed), "2.0");
  EXPECT_EQ(platform::BundleInfo(installed.parent_path() / "KelvoAgent.info.json")
                .string("KelvoGatewayURL"),
            "wss://g.example")
      << "the installed info file's other entries stay";
  EXPECT_FALSE(backend->staged()) << "nothing left to install";
}

// The install location cannot take the program (here its folder is a file): restarting will
// never finish the update, so no start reports it (which pauses the agents); the failure is
// reported with its reason, tried again at the quits, then set aside for good.
TEST_F(FeedUpdateBackendTest, AnUpdateThatCannotBeInstalledPausesNobodyAndIsSetAside) {
  served[kFeedUrl] = signer.feed("2.0", kProgram, kProgramUrl);
  installed = dir.path() / "blocked/KelvoAgent";
  dir.write("blocked", "a file, not a folder");
  std::vector<std::string> failures;
  const auto startOnce = [&] {
    reported.clear();
    failures.clear();
    fetched.clear();
    auto backend = makeBackend();
    backend->onInstallFailed([&](std::string version, std::string reason, bool setAside) {
      EXPECT_FALSE(reason.empty());
      failures.push_back(version + (setAside ? " set aside" : " failed"));
    });
    start(*backend);
    io.restart();
    io.run();
    return backend;
  };
  auto first = startOnce();
  EXPECT_EQ(reported, std::vector<std::string>{"2.0"});
  EXPECT_FALSE(first->installStaged());

  struct Start {
    std::vector<std::string> failures;
    bool staged;
  };
  const Start starts[] = {
      {{"2.0 failed"}, true},
      {{}, true},
      {{"2.0 set aside"}, false},
      {{}, false},
  };
  for (std::size_t i = 0; i < std::size(starts); ++i) {
    SCOPED_TRACE("start after " + std::to_string(i + 1) + " failed installations");
    auto backend = startOnce();
    EXPECT_TRUE(reported.empty()) << "reported as installing on quit: the agents would pause";
    EXPECT_EQ(failures, starts[i].failures);
    EXPECT_EQ(backend->staged().has_value(), starts[i].staged);
    EXPECT_EQ(fetched, std::vector<std::string>{kFeedUrl}) << "the same version never again";
    backend->willQuit();
  }
}

TEST_F(FeedUpdateBackendTest, AStagedProgramChangedOnDiskIsNeverInstalled) {
  served[kFeedUrl] = signer.feed("2.0", kProgram, kProgramUrl);
  auto backend = makeBackend();
  EXPECT_FALSE(check(*backend));
  ASSERT_TRUE(backend->staged());
  std::ofstream(staging / "KelvoAgent", std::ios::binary | std::ios::in) << "X";
  EXPECT_FALSE(backend->staged());
  EXPECT_FALSE(backend->installStaged());
  EXPECT_EQ(contents(installed), "version 1.9");
}

TEST_F(FeedUpdateBackendTest, AStagedUpdateNeverReplacesALaterInstalledVersion) {
  served[kFeedUrl] = signer.feed("2.0", kProgram, kProgramUrl);
  auto backend = makeBackend();
  EXPECT_FALSE(check(*backend));
  std::ofstream(installed) << "version 2.1";
  std::ofstream(installed.parent_path() / "KelvoAgent.info.json")
      << R"({"CFBundleShortVersionString":"2.1"})";
  EXPECT_FALSE(backend->installStaged());
  EXPECT_EQ(contents(installed), "version 2.1");
}

TEST_F(FeedUpdateBackendTest, ADifferentUpdateKeyRefusesWhatWasStaged) {
  served[kFeedUrl] = signer.feed("2.0", kProgram, kProgramUrl);
  EXPECT_FALSE(check(*makeBackend()));
  testing::UpdateSigner other;
  auto backend = makeBackend(other.publicKey());
  EXPECT_FALSE(backend->staged());
  EXPECT_FALSE(backend->installStaged());
}

// The real fetch against a service on 127.0.0.1: feed and program over HTTP, a missing
// program refused by its status.
TEST_F(FeedUpdateBackendTest, FetchesOverHttp) {
  testing::FakeService service;
  NetworkContext network;
  const std::string base = service.httpBaseUrl();
  service.route("GET", "/KelvoAgent", 200, kProgram);
  const auto fetchOverHttp = httpFetch(network, "");
  for (const bool programServed : {false, true}) {
    SCOPED_TRACE(programServed ? "served" : "missing");
    const std::string programUrl = base + (programServed ? "KelvoAgent" : "gone");
    service.route("GET", "/feed.json", 200, signer.feed("2.0", kProgram, programUrl));
    served.clear();
    auto http = std::make_unique<FeedUpdateBackend>(FeedUpdateBackend::Services{
        .main = io.get_executor(),
        .fetch = fetchOverHttp,
        .feedUrl = base + "feed.json",
        .publicKey = signer.publicKey(),
        .runningVersion = "1.9",
        .installedProgram = installed,
        .stagingFolder = staging,
    });
    std::optional<std::optional<std::string>> problem;
    platform::spawn(io.get_executor(),
                    [&]() -> platform::Task<void> { problem = co_await http->check(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!problem && std::chrono::steady_clock::now() < deadline) {
      io.restart();
      io.poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(problem);
    if (programServed) {
      EXPECT_FALSE(*problem) << problem->value_or("");
      ASSERT_TRUE(http->staged());
      EXPECT_EQ(http->staged()->version, "2.0");
    } else {
      EXPECT_EQ(*problem, "update program: status 404");
      EXPECT_FALSE(http->staged());
    }
  }
}

}  // namespace
}  // namespace kelvo
