// Linking from a link address through the consent window, answered through the control pipe.
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "answer_hold_support.hpp"
#include "blackbox_support.hpp"
#include "consent_window_support.hpp"
#include "platform/localization.hpp"
#include "x_keyboard_support.hpp"
#include "x_windows_support.hpp"

#include <X11/keysym.h>

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

class LinkTest : public BlackBoxTest {
 protected:
  static std::string offer(const std::string& name, const std::string& token) {
    return R"({"platform": {"name": ")" + name +
           R"(", "verifiedDomain": "acme.test"}, "requestedScopes": ["screen", "input"],
               "machineToken": ")" +
           token + R"("})";
  }

  // Hands a link address to the running program.
  void link(const std::string& token) {
    auto another = launchAnother({"kelvo://link?token=" + token});
    EXPECT_EQ(another->wait(20s), 0) << another->output();
  }

  static boost::json::object body(const std::optional<FakeHttpRequest>& request) {
    if (!request) return {};
    return boost::json::parse(request->body).as_object();
  }

  // The owner reads the offer before answering: Allow is held back for its first second.
  void allowOnceReadable() {
    std::this_thread::sleep_for(kAnswerHold + 200ms);
    control("consent allow");
  }

  bool upgradedWith(const std::string& token, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (const auto& upgrade : service.upgrades()) {
        if (upgrade.header("authorization") == "Bearer " + token) return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
  }
};

TEST_F(LinkTest, AllowWithAScopeSwitchedOffStoresTheConnectionAndConnectsWithTheNewToken) {
  scenario(linkedScenario("old-token"));
  service.route("POST", kResolve, 200, offer("Acme", "new-token"));
  service.route("POST", kComplete, 200, R"({"connectionId": "conn-1"})");
  launch();
  ASSERT_TRUE(service.waitForConnection(0, 20s)) << process->output();
  link("tok-1");

  auto resolve = body(service.waitForHttpRequest(0, 20s));
  EXPECT_EQ(resolve["token"], "tok-1");
  EXPECT_EQ(resolve["machineToken"], "old-token");
  ASSERT_TRUE(says(L("terminal.link.resolved", "Acme"))) << process->output();
  control("consent switch input off");
  allowOnceReadable();

  auto complete = body(service.waitForHttpRequest(1, 20s));
  EXPECT_EQ(boost::json::serialize(complete),
            R"({"token":"tok-1","machineToken":"new-token","grantedScopes":["screen"]})");
  ASSERT_TRUE(says(L("terminal.link.completed", "Acme"))) << process->output();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::optional<boost::json::value> stored;
  while (!(stored = storedList("kelvo.connections")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(stored);
  ASSERT_TRUE(stored->is_array() && stored->as_array().size() == 1) << *stored;
  const auto& connection = stored->as_array()[0].as_object();
  EXPECT_EQ(connection.at("id"), "conn-1");
  EXPECT_EQ(connection.at("platformName"), "Acme");
  EXPECT_EQ(boost::json::serialize(connection.at("scopes")), R"(["screen"])");
  EXPECT_TRUE(upgradedWith("new-token")) << process->output();
}

TEST_F(LinkTest, OnTheRealDesktopTheOwnerAnswersWithTheKeyboard) {
  service.route("POST", kResolve, 200, offer("Acme", "new-token"));
  service.route("POST", kComplete, 200, R"({"connectionId": "conn-1"})");
  launch({"kelvo://link?token=tok-1"}, /*real=*/true);
  ASSERT_TRUE(says(L("terminal.link.resolved", "Acme"))) << process->output();
  // The consent window comes to the front without the keyboard; once the owner has clicked in it
  // after its first second, Return allows. The window shows the offer a little before the line on
  // standard error, and under load later than it: the owner clicks and presses Return again while
  // the window is there.
  std::this_thread::sleep_for(kAnswerHold);
  std::optional<FakeHttpRequest> sent;
  for (int i = 0; i < 10 && !sent; ++i) {
    ASSERT_TRUE(waitFor([&] { return clickOnConsentHeading(process->pid()); }, 20s));
    ASSERT_TRUE(waitFor([] { return inputFocusTitle() == L("window.consent"); }, 20s));
    ASSERT_TRUE(pressKey(XK_Return));
    sent = service.waitForHttpRequest(1, 2s);
  }
  auto complete = body(sent ? sent : service.waitForHttpRequest(1, 20s));
  EXPECT_EQ(boost::json::serialize(complete["grantedScopes"]), R"(["screen","input"])");
  EXPECT_TRUE(says(L("terminal.link.completed", "Acme"))) << process->output();
  EXPECT_TRUE(upgradedWith("new-token")) << process->output();
}

TEST_F(LinkTest, DenyStoresNothingAndCompletesNothing) {
  scenario(linkedScenario("old-token"));
  service.route("POST", kResolve, 200, offer("Acme", "new-token"));
  service.route("POST", kComplete, 200, R"({"connectionId": "conn-1"})");
  launch({"kelvo://link?token=tok-1"});  // started by the link
  ASSERT_TRUE(says(L("terminal.link.resolved", "Acme"))) << process->output();
  control("consent deny");
  EXPECT_TRUE(says(L("terminal.answered", L("consent.platformAsks", "Acme"), L("confirm.deny"))))
      << process->output();
  control("consent allow");  // nothing on show any more
  EXPECT_FALSE(service.waitForHttpRequest(1, 2s));
  EXPECT_FALSE(storedList("kelvo.connections"));
  EXPECT_FALSE(upgradedWith("new-token", 0ms));
  // The stored token is still the old one: a reconnect presents it.
  control("wake");
  ASSERT_TRUE(service.waitForUpgrade(1, 20s)) << process->output();
  EXPECT_EQ(service.upgrades()[1].header("authorization"), "Bearer old-token");
}

TEST_F(LinkTest, ASecondLinkWhileTheFirstIsOnShowReplacesIt) {
  service.route("POST", kResolve, 200, offer("Acme", "t1"));
  service.route("POST", kComplete, 200, R"({"connectionId": "conn-2"})");
  launch({"kelvo://link?token=first"});
  ASSERT_TRUE(says(L("terminal.link.resolved", "Acme"))) << process->output();
  service.route("POST", kResolve, 200, offer("Beta", "t2"));
  link("second");
  ASSERT_TRUE(says(L("terminal.link.resolved", "Beta"))) << process->output();
  allowOnceReadable();
  auto complete = body(service.waitForHttpRequest(2, 20s));
  EXPECT_EQ(complete["token"], "second");
  EXPECT_EQ(complete["machineToken"], "t2");
  EXPECT_EQ(boost::json::serialize(complete["grantedScopes"]), R"(["screen","input"])");
  EXPECT_TRUE(says(L("terminal.link.completed", "Beta"))) << process->output();
}

TEST_F(LinkTest, EveryFailedResolveSaysItsReason) {
  const std::string endpoint = service.httpBaseUrl() + "machines/link/resolve";
  struct Case {
    int status;
    std::string body;
    std::string says;
  };
  const Case cases[] = {
      {401, R"({"error": {"message": "This link has expired."}})", "This link has expired."},
      {404, R"({"error": "not_found"})", L("link.error.generic")},
      {500, "", L("link.error.generic")},
      {200, "<html>not json</html>", L("link.error.unreachable", endpoint, "")},
  };
  launch();
  ASSERT_TRUE(says("KelvoAgent: " + L("gateway.notLinked"))) << process->output();
  int n = 0;
  for (const auto& c : cases) {
    service.route("POST", kResolve, c.status, c.body);
    link("t" + std::to_string(n++));
    EXPECT_TRUE(says(L("terminal.link.refused", c.says))) << process->output();
  }
}

TEST_F(LinkTest, ARefusedConnectionSaysThatNoServerAnswers) {
  std::string gateway;
  std::string http;
  {
    FakeService gone;  // a port nobody listens on any more
    gateway = gone.baseUrl();
    http = gone.httpBaseUrl();
  }
  dir.write("info.json", R"({"KelvoGatewayURL": ")" + gateway + R"("})");
  launch({"kelvo://link?token=t"});
  EXPECT_TRUE(says(L("terminal.link.refused", L("link.error.transport", L("link.reason.noServer"),
                                                http + "machines/link/resolve"))))
      << process->output();
}

}  // namespace
}  // namespace kelvo::testing
