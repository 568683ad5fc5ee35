#include "app/link_coordinator.hpp"

#include <algorithm>
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "app/terminal_report.hpp"
#include "platform/localization.hpp"
#include "runtime_fixture.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using Case = GatewayConnectionState::Case;

class LinkCoordinatorTest : public RuntimeTest {
 protected:
  explicit LinkCoordinatorTest(bool promptThread = false) : RuntimeTest(promptThread) {}
  ~LinkCoordinatorTest() override {
    link.reset();
    io.poll();
  }

  LinkCoordinator& coordinator(std::string httpBase = {}) {
    if (!link) {
      link = std::make_unique<LinkCoordinator>(LinkCoordinator::Services{
          .network = network,
          .main = io.get_executor(),
          .clock = time.monotonic(),
          .keyring = keyring,
          .heartbeat = heartbeat,
          .httpBase = httpBase.empty() ? service.httpBaseUrl() : httpBase,
          .grant = [this](GrantedConnection connection) { state.grant(std::move(connection)); },
          .connect = [this] { makeRuntime().connectIfLinked(); },
          .unlockKeyring = [this] { makeRuntime().unlockKeyring(); },
          .askKeyringAgainLater = [this] { makeRuntime().askKeyringAgainLater(); },
      });
    }
    return *link;
  }

  // Runs the main thread until `done` holds (bounded).
  bool runUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      io.restart();
      io.poll();
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  bool settled() {
    return runUntil([this] { return !link->isBusy(); });
  }

  // Moves virtual time on by `by`, running the main thread at each wait that falls due.
  void advance(platform::Duration by) {
    time.advance(by, [this] {
      io.restart();
      io.poll();
    });
  }

  // Runs the main thread for `span` of real time: long enough for an answer in flight to arrive.
  void runFor(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
      io.restart();
      io.poll();
      std::this_thread::sleep_for(2ms);
    }
  }

  void resolves(const std::string& answer) { service.route("POST", kResolve, 200, answer); }

  boost::json::object body(std::size_t index) {
    auto request = service.waitForHttpRequest(index);
    if (!request) return {};
    return boost::json::parse(request->body).as_object();
  }

  std::optional<std::string> storedToken() { return keychain.get(Keychain::Item::machineToken); }

  std::unique_ptr<LinkCoordinator> link;
};

constexpr const char* kAcme = R"({
  "platform": {"name": "Acme", "website": "https://acme.test", "verifiedDomain": "acme.test"},
  "requestedScopes": ["screen", "teleport", "input", "shell"],
  "machineToken": "new-token", "machineId": "m-7"})";

TEST_F(LinkCoordinatorTest, AllowCompletesWithTheChosenScopesThenStoresTheTokenAndConnects) {
  keychain.set("old-token", Keychain::Item::machineToken);
  resolves(kAcme);
  service.route("POST", kComplete, 200, R"({"connectionId": "conn-1"})");
  startRuntime();  // connects with the old token
  ASSERT_TRUE(service.waitForUpgrade(0));

  auto& link = coordinator();
  link.begin("tok-1");
  EXPECT_TRUE(link.isBusy());
  ASSERT_TRUE(settled());
  auto resolve = body(0);
  EXPECT_EQ(resolve["token"], "tok-1");
  EXPECT_EQ(resolve["appVersion"], "1.2.3");
  EXPECT_EQ(resolve["machineToken"], "old-token");
  EXPECT_TRUE(resolve.contains("macosVersion"));

  ASSERT_TRUE(link.offer());
  const auto& offer = *link.offer();
  EXPECT_EQ(offer.platformName, "Acme");
  EXPECT_EQ(offer.verifiedDomain, "acme.test");
  EXPECT_EQ(offer.website, "https://acme.test");
  EXPECT_FALSE(offer.isPersonal);
  EXPECT_EQ(offer.requestedScopes,
            (std::vector{AgentScope::screen, AgentScope::input, AgentScope::shell}));
  EXPECT_EQ(offer.machineId, "m-7");
  EXPECT_EQ(link.granted(), (std::set{AgentScope::screen, AgentScope::input}));
  // The new token waits for the owner's answer.
  EXPECT_EQ(storedToken(), "old-token");

  link.setGranted(AgentScope::input, false);
  link.setGranted(AgentScope::shell, true);
  link.complete({AgentScope::screen, AgentScope::shell});
  ASSERT_TRUE(settled());
  auto complete = body(1);
  EXPECT_EQ(boost::json::serialize(complete),
            R"({"token":"tok-1","machineToken":"new-token","grantedScopes":["screen","shell"]})");

  EXPECT_FALSE(link.offer());
  EXPECT_TRUE(link.granted().empty());
  EXPECT_FALSE(link.pendingToken());
  EXPECT_EQ(storedToken(), "new-token");
  ASSERT_EQ(state.connections().size(), 1u);
  const auto& granted = state.connections().begin()->second;
  EXPECT_EQ(granted.id, "conn-1");
  EXPECT_EQ(granted.platformName, "Acme");
  EXPECT_EQ(granted.scopes, (std::vector{AgentScope::screen, AgentScope::shell}));
  EXPECT_EQ(granted.policy, ConfirmationPolicy());
  EXPECT_FALSE(granted.shareRecordings);

  std::optional<FakeUpgrade> upgrade;
  ASSERT_TRUE(runUntil([&] {
    for (const auto& seen : service.upgrades()) {
      if (seen.header("authorization") == "Bearer new-token") upgrade = seen;
    }
    return upgrade.has_value();
  }));
}

TEST_F(LinkCoordinatorTest, DenyOrAFailedCompletionLeavesTheStoredTokenAsItWas) {
  keychain.set("old-token", Keychain::Item::machineToken);
  resolves(kAcme);
  service.route("POST", kComplete, 500, R"({"error": {"message": "Try later."}})");
  auto& link = coordinator();

  link.begin("tok-1");
  ASSERT_TRUE(settled());
  link.setGranted(AgentScope::input, false);
  link.complete({AgentScope::screen});
  ASSERT_TRUE(settled());
  EXPECT_EQ(link.error(), "Try later.");
  ASSERT_TRUE(link.offer());  // the owner can allow again
  EXPECT_EQ(link.granted(), (std::set{AgentScope::screen}));
  EXPECT_EQ(storedToken(), "old-token");

  std::vector<std::pair<std::string, bool>> denied;
  link.signals().denied.connect(
      [&](const std::string& name, bool personal) { denied.emplace_back(name, personal); });
  link.cancel();
  link.cancel();  // nothing on show: no second denial
  EXPECT_EQ(denied, (std::vector<std::pair<std::string, bool>>{{"Acme", false}}));
  EXPECT_FALSE(link.offer());
  EXPECT_TRUE(link.granted().empty());
  EXPECT_FALSE(link.pendingToken());
  EXPECT_EQ(storedToken(), "old-token");
  EXPECT_TRUE(state.connections().empty());
  EXPECT_EQ(service.httpRequests().size(), 2u);

  // Nothing on show: nothing sent.
  link.complete({AgentScope::screen});
  EXPECT_FALSE(link.isBusy());
  EXPECT_EQ(service.httpRequests().size(), 2u);
}

TEST_F(LinkCoordinatorTest, TheSwitchesFollowTheRequestedScopes) {
  resolves(R"({"requestedScopes": ["shell", "files"]})");
  auto& link = coordinator();
  link.setGranted(AgentScope::shell, true);  // no offer yet
  EXPECT_TRUE(link.granted().empty());

  link.begin("a");
  ASSERT_TRUE(settled());
  // No platform: the generic name, not personal, no domain; no machine token anywhere.
  EXPECT_EQ(link.offer()->platformName, L("common.platform"));
  EXPECT_FALSE(link.offer()->isPersonal);
  EXPECT_FALSE(link.offer()->verifiedDomain);
  EXPECT_FALSE(body(0).contains("machineToken"));
  EXPECT_EQ(link.offer()->machineToken, "");
  EXPECT_TRUE(link.granted().empty());

  link.setGranted(AgentScope::screen, true);  // not requested
  link.setGranted(AgentScope::files, true);
  EXPECT_EQ(link.granted(), (std::set{AgentScope::files}));

  // Every link starts afresh, the same token again too.
  resolves(R"({"requestedScopes": ["screen", "files"]})");
  link.begin("a");
  EXPECT_FALSE(link.offer());
  EXPECT_TRUE(link.granted().empty());
  ASSERT_TRUE(settled());
  EXPECT_EQ(link.granted(), (std::set{AgentScope::screen}));
  link.setGranted(AgentScope::files, true);
  link.setGranted(AgentScope::screen, false);  // screen stays on
  EXPECT_EQ(link.granted(), (std::set{AgentScope::screen, AgentScope::files}));
}

TEST_F(LinkCoordinatorTest, EveryFailedResolveHasItsWording) {
  const std::string endpoint = service.httpBaseUrl() + "machines/link/resolve";
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {401, R"({"error": {"message": "This link has expired."}})", "This link has expired."},
      {404, "", L("link.error.generic")},
      {500, R"({"error": {"message": ""}})", ""},
      {500, R"({"error": "boom"})", L("link.error.generic")},
      {201, kAcme, L("link.error.generic")},
      {200, "[1]", L("link.error.generic")},
  };
  auto& link = coordinator();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    resolves("{}");
    service.route("POST", kResolve, c.status, c.body);
    link.begin("t");
    ASSERT_TRUE(settled());
    EXPECT_EQ(link.error(), c.error);
    EXPECT_FALSE(link.offer());
  }
  service.route("POST", kResolve, 200, "<html>");
  link.begin("t");
  ASSERT_TRUE(settled());
  ASSERT_TRUE(link.error());
  EXPECT_TRUE(link.error()->starts_with(L("link.error.unreachable", endpoint, "")))
      << *link.error();
}

TEST_F(LinkCoordinatorTest, ARefusedConnectionNamesTheReasonAndTheAddress) {
  // A port nobody listens on: bind one, note it, close it.
  std::string base;
  {
    FakeService gone;
    base = gone.httpBaseUrl();
  }
  auto& link = coordinator(base);
  link.begin("t");
  ASSERT_TRUE(settled());
  EXPECT_EQ(link.error(),
            L("link.error.transport", L("link.reason.noServer"), base + "machines/link/resolve"));
}

TEST_F(LinkCoordinatorTest, ACompletionLeavesANewerOfferOnShow) {
  resolves(R"({"platform": {"name": "First"}, "requestedScopes": ["screen"]})");
  service.route("POST", kComplete, 200, R"({"connectionId": "conn-1"})");
  auto& link = coordinator();
  link.begin("first");
  ASSERT_TRUE(settled());

  service.holdRoute("POST", kComplete);
  link.complete({AgentScope::screen});
  ASSERT_TRUE(runUntil([&] { return service.httpRequests().size() == 2; }));
  resolves(R"({"platform": {"name": "Second"}, "requestedScopes": ["screen", "input"]})");
  link.begin("second");
  ASSERT_TRUE(runUntil([&] { return link.offer() && link.offer()->token == "second"; }));
  service.holdRoute("POST", kComplete, false);
  // The completion the owner allowed is still granted: the service has linked it.
  ASSERT_TRUE(runUntil([&] { return state.connections().size() == 1; }));
  EXPECT_EQ(state.connections().begin()->second.platformName, "First");
  ASSERT_TRUE(link.offer());
  EXPECT_EQ(link.offer()->platformName, "Second");
  EXPECT_EQ(link.granted(), (std::set{AgentScope::screen, AgentScope::input}));
  EXPECT_EQ(link.pendingToken(), "second");
}

TEST_F(LinkCoordinatorTest, ACompletionAnswerWithoutAConnectionIdIsAFailure) {
  resolves(R"({"requestedScopes": ["screen"], "machineToken": "n"})");
  auto& link = coordinator();
  link.begin("t");
  ASSERT_TRUE(settled());
  for (const char* answer : {R"({"connectionId": 7})", "[]"}) {
    service.route("POST", kComplete, 200, answer);
    link.complete({AgentScope::screen});
    ASSERT_TRUE(settled());
    EXPECT_EQ(link.error(), L("link.error.generic"));
    EXPECT_TRUE(link.offer());
  }
  EXPECT_TRUE(state.connections().empty());
  EXPECT_FALSE(storedToken());
}

TEST_F(LinkCoordinatorTest, ALateAnswerOfAnEarlierLinkIsDropped) {
  service.route("POST", kComplete, 200, R"({"connectionId": "conn-2"})");
  auto& link = coordinator();
  resolves(R"({"platform": {"name": "Acme"}, "requestedScopes": ["screen"],
               "machineToken": "acme-token"})");
  service.holdRequest(0);
  link.begin("first");
  ASSERT_TRUE(runUntil([&] { return service.httpRequests().size() == 1; }));
  resolves(R"({"platform": {"name": "Beta"}, "requestedScopes": ["screen", "input"],
               "machineToken": "beta-token"})");
  link.begin("second");
  ASSERT_TRUE(settled());
  ASSERT_TRUE(link.offer());
  EXPECT_EQ(link.offer()->platformName, "Beta");

  service.holdRequest(0, false);
  runFor(300ms);
  ASSERT_TRUE(link.offer());
  EXPECT_EQ(link.offer()->platformName, "Beta");
  link.complete({AgentScope::screen, AgentScope::input});
  ASSERT_TRUE(runUntil([&] { return state.connections().size() == 1; }));
  EXPECT_EQ(boost::json::serialize(body(2)),
            R"({"token":"second","machineToken":"beta-token","grantedScopes":["screen","input"]})");
  EXPECT_EQ(state.connections().begin()->second.platformName, "Beta");
  EXPECT_EQ(storedToken(), "beta-token");
}

// Nothing reads the answer of a superseded resolve: its connection is closed at once, and a
// burst of links leaves one request open, not one per link.
TEST_F(LinkCoordinatorTest, ANewLinkEndsTheResolveOfTheOneBefore) {
  service.setHttpMode(FakeHttpMode::stall);
  auto& link = coordinator();
  link.begin("first");
  ASSERT_TRUE(runUntil([&] { return service.httpRequests().size() == 1; }));
  link.begin("second");
  EXPECT_TRUE(service.waitForHttpRequestEnd(0)) << "left open until its time-out";
  ASSERT_TRUE(runUntil([&] { return service.httpRequests().size() == 2; }));

  for (int i = 0; i < 100; ++i) link.begin("burst-" + std::to_string(i));
  EXPECT_TRUE(service.waitForHttpRequestEnd(1));
  runFor(300ms);
  ASSERT_EQ(service.httpRequests().size(), 3u);
  EXPECT_EQ(body(2)["token"], "burst-99");
  EXPECT_FALSE(service.waitForHttpRequestEnd(2, 100ms)) << "the current resolve was ended";
  EXPECT_TRUE(link.isBusy());
  EXPECT_FALSE(link.error()) << "an ended resolve is no failure";

  // Going, the coordinator ends the last one too; its task finishes here before the network
  // thread is gone.
  this->link.reset();
  EXPECT_TRUE(service.waitForHttpRequestEnd(2));
  runFor(200ms);
}

TEST_F(LinkCoordinatorTest, ANewLinkTakesTheOfferAwayAtOnceAndAFailedOneLeavesNothingToAllow) {
  service.route("POST", kComplete, 200, R"({"connectionId": "conn-1"})");
  resolves(R"({"platform": {"name": "Good Co"}, "requestedScopes": ["screen", "input"]})");
  auto& link = coordinator();
  link.begin("good");
  ASSERT_TRUE(settled());
  link.setGranted(AgentScope::input, false);

  service.route("POST", kResolve, 410, R"({"error": {"message": "This link has expired."}})");
  link.begin("evil");
  EXPECT_FALSE(link.offer());
  EXPECT_TRUE(link.granted().empty());
  EXPECT_FALSE(link.error());
  ASSERT_TRUE(settled());
  EXPECT_EQ(link.error(), "This link has expired.");
  link.complete({AgentScope::screen});
  EXPECT_FALSE(link.isBusy());
  EXPECT_EQ(service.httpRequests().size(), 2u) << "nothing completed";
  EXPECT_FALSE(link.replacedAnother()) << "no new offer on show";
}

TEST_F(LinkCoordinatorTest, WithoutAStoreForTheTokenNothingIsCompletedAndTheKeyringIsNamed) {
  using platform::SecretStatus;
  keychain.set("old-token", Keychain::Item::machineToken);
  service.route("POST", kComplete, 200, R"({"connectionId": "conn-1"})");
  resolves(kAcme);
  auto& link = coordinator();
  link.begin("tok-1");
  ASSERT_TRUE(settled());
  // Failures of the keyring here, never told as the service's refusal.
  std::vector<std::string> failures;
  std::vector<std::string> refusals;
  link.signals().keyringFailed.connect(
      [&](const std::string& reason) { failures.push_back(reason); });
  link.signals().failed.connect([&](const std::string& reason) { refusals.push_back(reason); });
  // The terminal says them as they are, not as a refused link.
  std::vector<std::string> said;
  TerminalReport report([&](std::string_view line) { said.emplace_back(line); });
  report.observe(link);

  struct Case {
    std::function<void(bool)> breakStore;
    std::string says;
  };
  auto& store = backend.secretStore();
  const Case cases[] = {
      {[&](bool on) { store.setAvailable(!on); }, L("link.error.noKeyring")},
      {[&](bool on) { store.setLocked(on); }, L("link.error.keyringLocked")},
      // The owner closed the keyring's prompt to create or unlock it.
      {[&](bool on) {
         store.answerPromptsWith(on ? std::optional(false) : std::nullopt);
         store.setLocked(on);
       },
       L("link.error.keyringDeclined")},
      {[&](bool on) {
         store.failWith(platform::MemorySecretStore::Operation::prepareToWrite,
                        on ? std::optional(SecretStatus::ioError) : std::nullopt);
       },
       L("link.error.keyringFailed")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    c.breakStore(true);
    link.complete({AgentScope::screen});
    ASSERT_TRUE(settled());
    EXPECT_EQ(link.error(), c.says);
    EXPECT_EQ(failures.back(), c.says);
    EXPECT_EQ(c.says.find("-25"), std::string::npos);
    EXPECT_TRUE(link.offer()) << "the owner can allow again";
    c.breakStore(false);
  }
  EXPECT_EQ(service.httpRequests().size(), 1u) << "the service saw no completion";
  EXPECT_TRUE(state.connections().empty());
  EXPECT_TRUE(refusals.empty());
  EXPECT_EQ(said, failures);

  // Once the store can keep it, the same Allow links.
  link.complete({AgentScope::screen});
  ASSERT_TRUE(runUntil([&] { return state.connections().size() == 1; }));
  EXPECT_EQ(storedToken(), "new-token");
}

TEST_F(LinkCoordinatorTest, ALinkWaitsForALockedKeyringSoTheResolveCarriesTheStoredToken) {
  keychain.set("old-token", Keychain::Item::machineToken);
  auto& store = backend.secretStore();
  store.setLocked(true);
  resolves(kAcme);
  auto& link = coordinator();
  int begun = 0;
  link.signals().begun.connect([&] { ++begun; });

  // Nothing goes to the service, which would hand out a second machine token; no prompt comes
  // up by itself.
  link.begin("tok-1");
  io.poll();
  EXPECT_TRUE(link.isWaitingForKeyring());
  EXPECT_FALSE(link.isBusy());
  runFor(50ms);
  EXPECT_TRUE(service.httpRequests().empty());
  const auto calls = store.calls();
  EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const auto& call) {
    return call.operation == platform::MemorySecretStore::Operation::unlock;
  }));
  // A prompt an earlier link brought up goes with it.
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const auto& call) {
    return call.operation == platform::MemorySecretStore::Operation::abandonPrompts;
  }));

  // The owner's Unlock brings up the keyring's prompt; declined, the link keeps waiting.
  store.answerPromptsWith(false);
  link.unlockKeyring();
  runFor(50ms);
  EXPECT_TRUE(link.isWaitingForKeyring());
  EXPECT_TRUE(service.httpRequests().empty());

  // Unlocked there: the link goes on, its window in front again, with the stored token.
  store.answerPromptsWith(true);
  link.unlockKeyring();
  ASSERT_TRUE(runUntil([&] { return link.offer().has_value(); }));
  EXPECT_FALSE(link.isWaitingForKeyring());
  auto resolve = body(0);
  EXPECT_EQ(resolve["token"], "tok-1");
  EXPECT_EQ(resolve["machineToken"], "old-token");
  EXPECT_EQ(begun, 2);
}

TEST_F(LinkCoordinatorTest, ALinkWaitingForTheKeyringGoesOnWhenAnythingUnlocksIt) {
  keychain.set("old-token", Keychain::Item::machineToken);
  auto& store = backend.secretStore();
  store.setLocked(true);
  resolves(kAcme);
  auto& link = coordinator();
  link.begin("tok-1");
  io.poll();
  ASSERT_TRUE(link.isWaitingForKeyring());
  store.setLocked(false);
  ASSERT_TRUE(runUntil([&] { return link.offer().has_value(); }));
  EXPECT_EQ(body(0)["machineToken"], "old-token");
}

// Whatever keeps the keyring from giving the token holds both the connection and the link: only
// a keyring that says it holds none lets a link go on without it, so the service never hands this
// computer a second token while the first may be kept.
TEST_F(LinkCoordinatorTest, EveryKeyringThatGivesNoAnswerHoldsBothTheConnectionAndTheLink) {
  using platform::SecretStatus;
  keychain.set("old-token", Keychain::Item::machineToken);
  resolves(kAcme);
  auto& store = backend.secretStore();
  const struct {
    SecretStatus read;
    GatewayConnectionState connection;
    std::string consent;
    bool unlocks;
  } cases[] = {
      {SecretStatus::interactionNotAllowed, GatewayConnectionState::keyringLocked(),
       L("consent.keyringLocked"), true},
      {SecretStatus::authFailed, GatewayConnectionState::keyringLocked(),
       L("consent.keyringLocked"), true},
      {SecretStatus::noAnswer, GatewayConnectionState::keyringNotAnswering(),
       L("consent.keyringNotAnswering"), false},
      {SecretStatus::notAvailable, GatewayConnectionState::noKeyring(), L("consent.noKeyring"),
       false},
      {SecretStatus::ioError, GatewayConnectionState::keyringFailing("no such file"),
       L("consent.keyringFailing", "no such file"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.read));
    store.failWith(platform::MemorySecretStore::Operation::read, c.read, "no such file");
    if (runtime) {
      runtime->connectIfLinked();
    } else {
      startRuntime();
    }
    coordinator().begin("tok-1");
    io.poll();
    EXPECT_EQ(state.gateway(), c.connection);
    EXPECT_TRUE(link->isWaitingForKeyring());
    EXPECT_EQ(link->keyringWaitText(), c.consent);
    EXPECT_EQ(link->canUnlockKeyring(), c.unlocks);
  }
  runFor(50ms);
  EXPECT_TRUE(service.httpRequests().empty());
  EXPECT_TRUE(service.upgrades().empty());
}

// A keyring that stops answering gives no sign when it answers again: the link waiting for it
// reads it again on the runtime's timer, also while the connection, made before, needs nothing.
TEST_F(LinkCoordinatorTest, ALinkWaitingForASilentKeyringReadsItAgainOnTheRuntimesTimer) {
  using Operation = platform::MemorySecretStore::Operation;
  keychain.set("old-token", Keychain::Item::machineToken);
  resolves(kAcme);
  startRuntime();
  ASSERT_TRUE(pumpUntil([&] { return state.gateway().is(Case::connected); }));
  auto& store = backend.secretStore();
  store.failWith(Operation::read, platform::SecretStatus::noAnswer);
  auto& link = coordinator();
  link.begin("tok-1");
  io.poll();
  ASSERT_TRUE(link.isWaitingForKeyring());

  store.failWith(Operation::read, std::nullopt);
  advance(AgentRuntime::kKeyringRetryInterval - 1s);
  runFor(50ms);
  EXPECT_TRUE(service.httpRequests().empty()) << "read again before its time";
  advance(1s);
  ASSERT_TRUE(runUntil([&] { return link.offer().has_value(); }));
  EXPECT_EQ(body(0)["machineToken"], "old-token");
  EXPECT_TRUE(state.gateway().is(Case::connected));
}

class LinkCoordinatorPromptTest : public LinkCoordinatorTest {
 protected:
  LinkCoordinatorPromptTest() : LinkCoordinatorTest(/*promptThread=*/true) {}
};

// A keyring prompt the owner leaves up holds nothing else: a link begun meanwhile is offered,
// allowed and stored, and the prompt's wait is given up rather than waited for.
TEST_F(LinkCoordinatorPromptTest, AnUnansweredPromptKeepsNoLinkWaiting) {
  keychain.set("old-token", Keychain::Item::machineToken);
  auto& store = backend.secretStore();
  store.setLocked(true);
  store.holdPrompts(true);
  // Should the wait not be given up, the prompt's thread is let go at the end all the same.
  const std::shared_ptr<void> letGo(nullptr, [&](void*) { store.holdPrompts(false); });
  startRuntime();
  runtime->unlockKeyring();
  ASSERT_TRUE(runUntil([&] { return store.promptsHeld() == 1; }));
  // Another program unlocks the keyring; the prompt stays up, unanswered.
  store.setLocked(false);

  resolves(kAcme);
  service.route("POST", kComplete, 200, R"({"connectionId": "conn-1"})");
  auto& link = coordinator();
  link.begin("tok-1");
  ASSERT_TRUE(runUntil([&] { return link.offer().has_value(); }));
  EXPECT_EQ(body(0)["machineToken"], "old-token");
  link.complete({AgentScope::screen});
  ASSERT_TRUE(runUntil([&] { return storedToken() == "new-token"; }));
  EXPECT_EQ(store.promptsHeld(), 0);
}

}  // namespace
}  // namespace kelvo::testing
