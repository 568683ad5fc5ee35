// The consent window over a link coordinator whose offers the fake service answers.
#include "ui/consent_window.hpp"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "docs_pictures.hpp"
#include "platform/localization.hpp"
#include "ui/answer_hold.hpp"
#include "ui_fixture.hpp"
#include "window_fixtures.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

class ConsentWindowTest : public UiTest, protected LinkParts {
 protected:
  ConsentWindowTest()
      : LinkParts(root, io, time, *state, [this] { ++unlocks; }),
        window(std::make_unique<ConsentWindow>(link, backend.workspace(), time.monotonic())) {
    // On show, as the owner sees it: the hold of its switches and Allow counts from then.
    window->show();
  }
  ~ConsentWindowTest() override { window.reset(); }

  // Runs the main thread until `done` holds (bounded).
  bool runUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      io.restart();
      io.poll();
      std::this_thread::sleep_for(2ms);
    }
    settle();
    return true;
  }

  // Runs the main thread until no call of the coordinator is in flight (bounded).
  bool settled() {
    return runUntil([this] { return !link.isBusy(); });
  }

  // Runs the main thread until the service has had `count` requests.
  bool requested(std::size_t count) {
    return runUntil([&] { return service.httpRequests().size() >= count; });
  }

  // Resolves a link whose answer is `answer` and shows the outcome.
  void offer(const std::string& answer, int status = 200) {
    service.route("POST", kResolve, status, answer);
    link.begin("tok-" + std::to_string(++tokens));
    ASSERT_TRUE(settled());
  }

  // Moves virtual time on by `by`, running the main thread at each wait that falls due.
  void advance(platform::Duration by) {
    time.advance(by, [this] {
      io.restart();
      io.poll();
    });
    settle();
  }

  // Lets the hold on Allow of the offer on show run out.
  void waitOutHold() { advance(AnswerHold::kHold); }

  // The owner's click on `widget`, its press and release stamped `at` (milliseconds) by the
  // server.
  void click(QWidget& widget, std::uint64_t at) {
    const QPointF point = widget.mapTo(window.get(), widget.rect().center());
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, point, widget.mapToGlobal(widget.rect().center()), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      event.setTimestamp(at);
      QApplication::sendEvent(window->windowHandle(), &event);
    }
    settle();
  }

  QCheckBox* toggle(const char* scope) const { return find<QCheckBox>(*window, scope); }
  bool shows(const char* name) const {
    auto* widget = find<QWidget>(*window, name);
    return widget != nullptr && widget->isVisibleTo(window.get());
  }

  std::unique_ptr<ConsentWindow> window;
  int tokens = 0;
};

TEST_F(ConsentWindowTest, TheHeaderSaysWhoAsksAndWhetherTheDomainIsVerified) {
  struct Case {
    const char* platform;
    std::string title;
    std::vector<std::string> domain;
  };
  const Case cases[] = {
      {R"({"name": "Acme", "verifiedDomain": "acme.test"})",
       L("consent.platformAsks", "Acme"),
       {L("consent.domainVerified", "acme.test")}},
      {R"({"name": "Acme"})", L("consent.platformAsks", "Acme"), {L("consent.domainUnverified")}},
      {R"({"name": "Ann", "isPersonal": true, "verifiedDomain": "ann.test"})",
       L("consent.personal"),
       {L("consent.domainVerified", "ann.test")}},
      {R"({"name": "Ann", "isPersonal": true})", L("consent.personal"), {}},
  };
  EXPECT_EQ(texts(*window, "title"), std::vector<std::string>{});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    offer(std::string(R"({"requestedScopes": ["screen"], "platform": )") + c.platform + "}");
    EXPECT_EQ(texts(*window, "title"), std::vector<std::string>{c.title});
    EXPECT_EQ(texts(*window, "domain"), c.domain);
  }
}

TEST_F(ConsentWindowTest, SwitchesFollowTheOfferAndTheBypassWarningFollowsShellAndFiles) {
  offer(R"({"requestedScopes": ["screen", "input", "shell", "files"]})");
  ASSERT_TRUE(toggle("screen") && toggle("input") && toggle("shell") && toggle("files"));
  EXPECT_FALSE(toggle("clipboard"));
  EXPECT_TRUE(toggle("screen")->isChecked());
  EXPECT_FALSE(toggle("screen")->isEnabled());
  EXPECT_TRUE(toggle("input")->isChecked());
  EXPECT_FALSE(toggle("shell")->isChecked());
  EXPECT_FALSE(shows("bypassWarning"));
  // The hold judges presses; Allow itself stays enabled while it runs.
  EXPECT_TRUE(find(*window, "allow")->isEnabled());

  ASSERT_TRUE(window->perform("switch shell on"));
  ASSERT_TRUE(window->perform("switch files on"));
  EXPECT_TRUE(shows("bypassWarning"));
  window->perform("switch shell off");
  EXPECT_TRUE(shows("bypassWarning"));
  window->perform("switch files off");
  EXPECT_FALSE(shows("bypassWarning"));
  window->perform("switch screen off");  // disabled: stays on
  EXPECT_TRUE(link.granted().contains(AgentScope::screen));
}

// A screen reader's toggle reaches the grant as a click does: unticking takes back at once,
// ticking keeps the hold, and the switch always shows what is granted.
TEST_F(ConsentWindowTest, AScreenReadersToggleIsWhatIsGranted) {
  offer(R"({"requestedScopes": ["screen", "input", "shell"]})");
  advance(500ms);
  toggle("input")->toggle();
  EXPECT_FALSE(toggle("input")->isChecked());
  EXPECT_FALSE(link.granted().contains(AgentScope::input)) << "shows unticked, yet granted";
  toggle("shell")->toggle();
  EXPECT_FALSE(toggle("shell")->isChecked()) << "ticked within the hold";
  EXPECT_FALSE(link.granted().contains(AgentScope::shell));
  EXPECT_EQ(texts(*window, "keysHint"), std::vector<std::string>{L("confirm.clickAgain")});
  waitOutHold();
  toggle("shell")->toggle();
  EXPECT_TRUE(toggle("shell")->isChecked());
  EXPECT_EQ(link.granted(), (std::set<AgentScope>{AgentScope::screen, AgentScope::shell}));
}

TEST_F(ConsentWindowTest, AnOfferWithoutTheScreenCanOnlyBeDenied) {
  offer(R"({"requestedScopes": ["shell", "files"]})");
  window->perform("switch shell on");
  EXPECT_FALSE(find(*window, "allow")->isEnabled());
  window->perform("allow");
  EXPECT_FALSE(link.isBusy());
  EXPECT_EQ(service.httpRequests().size(), 1U) << "no completion";
  window->perform("deny");
  EXPECT_FALSE(link.offer());
  EXPECT_EQ(texts(*window, "title"), std::vector<std::string>{});
}

TEST_F(ConsentWindowTest,
       WhileCompletingAllowIsOffButTheSwitchesAnswerAndAFailureShowsUnderTheOffer) {
  offer(R"({"requestedScopes": ["screen", "input"]})");
  service.route("POST", kComplete, 500, R"({"error": {"message": "Try again later."}})");
  waitOutHold();
  window->perform("allow");
  ASSERT_TRUE(link.isBusy());
  EXPECT_FALSE(find(*window, "allow")->isEnabled());
  window->perform("switch input off");
  EXPECT_FALSE(toggle("input")->isChecked());
  ASSERT_TRUE(settled());
  // The offer stays with the owner's switches; the reason shows under it.
  EXPECT_TRUE(find(*window, "allow")->isEnabled());
  EXPECT_FALSE(toggle("input")->isChecked());
  EXPECT_EQ(texts(*window, "error"), std::vector<std::string>{"Try again later."});
}

TEST_F(ConsentWindowTest, AFailedResolveWithoutAnOfferShowsItsReason) {
  EXPECT_EQ(texts(*window, "error"), std::vector<std::string>{});
  offer(R"({"error": {"message": "This link has expired."}})", 401);
  EXPECT_EQ(texts(*window, "error"), std::vector<std::string>{"This link has expired."});
  EXPECT_FALSE(shows("allow"));
}

TEST_F(ConsentWindowTest, ANewOfferSaysTheRequestChangedAndHoldsAllowBackAgain) {
  EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating)) << "never takes the keyboard";
  offer(R"({"platform": {"name": "Good Co"}, "requestedScopes": ["screen"]})");
  EXPECT_FALSE(shows("requestChanged"));
  const auto pressAllow = [&] { find<QPushButton>(*window, "allow")->click(); };
  pressAllow();  // a stray press right as it appeared
  EXPECT_FALSE(link.isBusy());
  EXPECT_EQ(texts(*window, "keysHint"), std::vector<std::string>{L("confirm.clickAgain")});
  waitOutHold();

  offer(R"({"platform": {"name": "Evil Co"}, "requestedScopes": ["screen"]})");
  EXPECT_EQ(texts(*window, "title"),
            std::vector<std::string>{L("consent.platformAsks", "Evil Co")});
  EXPECT_TRUE(shows("requestChanged"));
  pressAllow();
  EXPECT_FALSE(link.isBusy());
  EXPECT_EQ(service.httpRequests().size(), 2U) << "no completion";
  waitOutHold();
  pressAllow();
  ASSERT_TRUE(settled());
  EXPECT_EQ(service.httpRequests().size(), 3U) << "Allow never completed";
}

// The window on show says "Checking the link…", then the offer comes: a press on Allow within the
// hold is told the request has just appeared (nothing changed). A link begun while an offer shows
// replaces it: that request has changed.
TEST_F(ConsentWindowTest, ARequestThatAppearedIsNotCalledChanged) {
  service.holdRoute("POST", kResolve);
  service.route("POST", kResolve, 200,
                R"({"platform": {"name": "Good Co"}, "requestedScopes": ["screen"]})");
  waitOutHold();
  link.begin("tok-1");
  ASSERT_TRUE(requested(1));
  ASSERT_TRUE(shows("checking"));
  advance(std::chrono::milliseconds(500));
  service.holdRoute("POST", kResolve, false);
  ASSERT_TRUE(settled());
  find<QPushButton>(*window, "allow")->click();
  EXPECT_FALSE(link.isBusy()) << "allowed within the hold";
  EXPECT_EQ(texts(*window, "keysHint"), std::vector<std::string>{L("hold.requestAppeared")});

  waitOutHold();
  offer(R"({"platform": {"name": "Evil Co"}, "requestedScopes": ["screen"]})");
  ASSERT_TRUE(shows("requestChanged"));
  find<QPushButton>(*window, "allow")->click();
  EXPECT_EQ(texts(*window, "keysHint"), std::vector<std::string>{L("hold.requestChanged")});
}

// The reason asks the owner to press Allow again, so it shows only while Allow does: Deny ends
// the offer and closes the window.
TEST_F(ConsentWindowTest, AKeyringThatCannotKeepTheTokenIsNamedUnderTheOfferUntilDenied) {
  offer(R"({"requestedScopes": ["screen"], "machineToken": "new"})");
  window->show();
  backend.secretStore().setAvailable(false);
  waitOutHold();
  window->perform("allow");
  ASSERT_TRUE(settled());
  EXPECT_EQ(texts(*window, "error"), std::vector<std::string>{L("link.error.noKeyring")});
  EXPECT_EQ(service.httpRequests().size(), 1U) << "no completion";

  window->perform("deny");
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(texts(*window, "error"), std::vector<std::string>{});
  EXPECT_FALSE(link.error());
}

// Keys do nothing in the window until the owner clicks in it once its offer has been on show for
// a second; each dropped key says so. Then the keyboard's first stop is Deny, not a switch.
TEST_F(ConsentWindowTest, KeysActOnlyAfterTheOwnersClickAndTheirFirstStopIsDeny) {
  offer(R"({"requestedScopes": ["shell", "screen", "input"]})");
  window->show();
  window->activateWindow();
  settle();
  ASSERT_TRUE(window->isActiveWindow());
  EXPECT_EQ(window->focusWidget(), find(*window, "deny"));
  QWindow& handle = *window->windowHandle();
  const auto press = [&](Qt::Key key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "");
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "");
    QApplication::sendEvent(&handle, &down);
    QApplication::sendEvent(&handle, &up);
    settle();
  };
  std::uint64_t stamp = 0;
  // Seconds apart, as the server stamps them: no click is the second of a double click.
  const auto clickOnTitle = [&] { click(*find<QLabel>(*window, "title"), stamp += 5000); };

  EXPECT_FALSE(shows("keysHint"));
  press(Qt::Key_Tab);  // would reach the first switch
  press(Qt::Key_Space);
  EXPECT_TRUE(shows("keysHint")) << "a dropped key says nothing";
  clickOnTitle();  // within the hold
  waitOutHold();
  for (auto key : {Qt::Key_Tab, Qt::Key_Space, Qt::Key_Backtab, Qt::Key_Space}) press(key);
  EXPECT_EQ(link.granted(), (std::set<AgentScope>{AgentScope::screen, AgentScope::input}));
  EXPECT_TRUE(link.offer()) << "a key answered";

  clickOnTitle();
  EXPECT_FALSE(shows("keysHint")) << "the owner's click left the line up";
  press(Qt::Key_Space);
  EXPECT_FALSE(link.offer()) << "Space on Deny did not deny";
}

// A press in the hold does nothing, and neither does the next one within the double-click
// interval, even past the hold: it ends the gesture the first began. A later click allows.
TEST_F(ConsentWindowTest, TheSecondPressOfADoubleClickBegunInTheHoldDoesNotCount) {
  service.route("POST", kComplete, 200, R"({"connectionId": "conn-1"})");
  offer(R"({"requestedScopes": ["screen", "shell"]})");
  auto& allow = *find<QPushButton>(*window, "allow");
  auto& shell = *toggle("shell");
  const std::uint64_t first = 100000;
  const QSize before = window->size();
  click(shell, first);
  EXPECT_FALSE(shell.isChecked()) << "the switch took a press in the hold";
  EXPECT_EQ(texts(*window, "keysHint"), std::vector<std::string>{L("confirm.clickAgain")});
  // Saying so resizes nothing: a resize would start the hold again under the owner's retry.
  EXPECT_EQ(window->size(), before);
  keepDocsPicture(window->grab().toImage(), "consent-click-again.png");
  waitOutHold();
  const auto interval = static_cast<std::uint64_t>(QApplication::doubleClickInterval());
  click(allow, first + interval - 1);
  EXPECT_FALSE(link.isBusy()) << "the double click's second press allowed";
  EXPECT_EQ(service.httpRequests().size(), 1U);
  click(allow, first + 2 * interval + 1);
  ASSERT_TRUE(settled());
  EXPECT_EQ(service.httpRequests().size(), 2U) << "the owner's later click did not allow";
}

// A press is judged when it was made, by the display server's stamp: one made in the hold but
// taken late by a busy main thread does not count; a stamp of another clock is judged on arrival.
TEST_F(ConsentWindowTest, APressTakenLateIsJudgedWhenItWasMade) {
  service.route("POST", kComplete, 200, R"({"connectionId": "conn-1"})");
  const std::uint32_t server = 500000;
  backend.workspace().setServerTime(server);
  const auto allowed = [&](std::uint64_t stamp) {
    const auto before = service.httpRequests().size();
    click(*find<QPushButton>(*window, "allow"), stamp);
    return settled() && service.httpRequests().size() == before + 1;
  };
  // Taken 1.2 s after the offer showed.
  offer(R"({"requestedScopes": ["screen"]})");
  advance(std::chrono::milliseconds(1200));
  EXPECT_FALSE(allowed(server - 600)) << "made 0.6 s after the offer showed";
  EXPECT_TRUE(allowed(server - 5)) << "made just now";
  window->show();
  offer(R"({"requestedScopes": ["screen"]})");
  advance(std::chrono::milliseconds(1200));
  EXPECT_TRUE(allowed(server - 20000)) << "another clock's stamp, judged on arrival";
}

TEST_F(ConsentWindowTest, ALinkWaitingForTheLockedKeyringOffersItsUnlockUntilTheOfferComes) {
  keychain.set("old", Keychain::Item::machineToken);
  backend.secretStore().setLocked(true);
  service.route("POST", kResolve, 200, R"({"platform": {"name": "Acme"}, "requestedScopes": []})");
  link.begin("tok");
  ASSERT_TRUE(settled());
  EXPECT_TRUE(shows("keyringWait"));
  window->perform("unlock");
  EXPECT_EQ(unlocks, 1);

  backend.secretStore().setLocked(false);
  ASSERT_TRUE(settled());
  EXPECT_EQ(texts(*window, "title"), std::vector<std::string>{L("consent.platformAsks", "Acme")});
  EXPECT_FALSE(shows("unlock"));
}

// The owner gives up waiting for the keyring: the window goes and so does the link, which an
// unlock later does not bring back.
TEST_F(ConsentWindowTest, CancelEndsALinkWaitingForTheKeyring) {
  keychain.set("old", Keychain::Item::machineToken);
  backend.secretStore().setLocked(true);
  service.route("POST", kResolve, 200, R"({"platform": {"name": "Acme"}, "requestedScopes": []})");
  link.begin("tok");
  window->show();
  ASSERT_TRUE(settled());
  ASSERT_TRUE(shows("keyringWait"));
  window->perform("cancelWait");
  EXPECT_FALSE(link.isWaitingForKeyring());
  EXPECT_FALSE(window->isVisible());

  backend.secretStore().setLocked(false);
  ASSERT_TRUE(settled());
  EXPECT_FALSE(link.offer());
  EXPECT_FALSE(link.isWaitingForKeyring());
  EXPECT_TRUE(service.httpRequests().empty()) << "the link went on after Cancel";
}

// While the service answers, the window says the link is being checked, in the room of the offer
// to come: most offers replace it without the window changing its height, and the next link keeps
// the room of the offer before. Nothing there says that no request waits.
TEST_F(ConsentWindowTest, WhileTheServiceAnswersTheLinkIsCheckedInTheRoomOfAnOffer) {
  const auto checking = [this] {
    link.begin("tok-" + std::to_string(++tokens));
    EXPECT_TRUE(requested(static_cast<std::size_t>(tokens)));
    EXPECT_TRUE(shows("checking"));
    EXPECT_FALSE(shows("allow"));
    for (auto* label : window->findChildren<QLabel*>()) {
      EXPECT_NE(label->text().toStdString(), L("consent.noRequest"));
    }
    return window->height();
  };
  const auto answered = [this] {
    service.holdRoute("POST", kResolve, false);
    EXPECT_TRUE(settled());
    EXPECT_TRUE(shows("allow"));
    service.holdRoute("POST", kResolve);
    return window->height();
  };
  service.holdRoute("POST", kResolve);
  service.route("POST", kResolve, 200, R"({"platform": {"name": "Northwind",
      "verifiedDomain": "northwind.example"}, "requestedScopes": ["screen", "input"]})");
  const int first = checking();
  const int offer = answered();
  EXPECT_LE(std::abs(offer - first), 16) << "checked at " << first << ", offered at " << offer;

  service.route("POST", kResolve, 200, R"({"platform": {"name": "Acme"},
      "requestedScopes": ["screen", "input", "shell", "files", "clipboard"]})");
  window->perform("deny");
  window->show();
  EXPECT_EQ(checking(), offer) << "not the room of the offer before";
  EXPECT_GT(answered(), offer);
}

// Cancel ends the link being checked and closes the window: the service's answer, when it comes,
// offers nothing.
TEST_F(ConsentWindowTest, CancelEndsALinkBeingChecked) {
  service.holdRoute("POST", kResolve);
  service.route("POST", kResolve, 200, R"({"platform": {"name": "Acme"}, "requestedScopes": []})");
  link.begin("tok");
  ASSERT_TRUE(requested(1));
  ASSERT_TRUE(shows("checking"));
  window->perform("cancelWait");
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(link.isBusy());

  // Long enough for the answer to arrive and be taken up.
  service.holdRoute("POST", kResolve, false);
  const auto until = std::chrono::steady_clock::now() + 300ms;
  runUntil([&] { return std::chrono::steady_clock::now() >= until; });
  EXPECT_FALSE(link.offer());
  EXPECT_FALSE(link.error());
}

}  // namespace
}  // namespace kelvo::testing
