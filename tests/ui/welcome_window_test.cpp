#include "ui/welcome_window.hpp"

#include "platform/localization.hpp"
#include "ui/welcome_parts.hpp"
#include "ui_fixture.hpp"

namespace kelvo::testing {
namespace {

class WelcomeWindowTest : public UiTest {
 protected:
  std::unique_ptr<WelcomeWindow> window() {
    auto made = std::make_unique<WelcomeWindow>(*services, [this] { ++closings; });
    made->show();
    settle();
    return made;
  }
  void link() {
    state->grant(GrantedConnection{
        .id = "c1", .platformName = "Acme", .scopes = {AgentScope::screen}, .policy = {}});
    settle();
  }

  // Per step, in order: "1 current", "2 done", "3" and the right-hand side: "[Allow]" for a
  // primary button, "(Allow)" for a secondary one, or the done text.
  static std::vector<std::string> rows(const WelcomeWindow& view) {
    std::vector<std::string> out;
    for (auto* step : view.findChildren<QWidget*>("step")) {
      if (!step->isVisibleTo(&view)) continue;
      const auto* badge = dynamic_cast<StepBadge*>(step->findChild<QWidget*>("stepBadge"));
      std::string line = std::to_string(badge->number());
      if (badge->current()) line += " current";
      if (badge->done()) line += " done";
      if (auto* button = find(*step, "stepAction")) {
        const auto title = button->text().toStdString();
        line += button->property("primary").toBool() ? " [" + title + "]" : " (" + title + ")";
      }
      for (const auto& done : texts(*step, "stepDone")) line += " " + done;
      if (find(*step, "openSettings")) line += " link";
      out.push_back(line);
    }
    return out;
  }
  // Two parts of the window drawn over each other, or one outside it; none when each has room.
  static std::optional<std::string> crowded(const WelcomeWindow& view) {
    std::vector<const QWidget*> shown;
    for (auto* child : view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child->isVisible() && !child->geometry().isEmpty()) shown.push_back(child);
    }
    const auto name = [](const QWidget* w) {
      return w->objectName().toStdString() + " " + std::to_string(w->y()) + "+" +
             std::to_string(w->height());
    };
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (!view.rect().contains(shown[i]->geometry())) return name(shown[i]) + " outside";
      for (std::size_t j = i + 1; j < shown.size(); ++j) {
        if (shown[i]->geometry().intersects(shown[j]->geometry())) {
          return name(shown[i]) + " over " + name(shown[j]);
        }
      }
    }
    return std::nullopt;
  }
  static QPushButton* action(const WelcomeWindow& view, int id) {
    for (auto* step : view.findChildren<QWidget*>("step")) {
      if (step->isVisibleTo(&view) && step->property("stepId").toInt() == id) {
        return find(*step, "stepAction");
      }
    }
    return nullptr;
  }

  int closings = 0;
};

TEST_F(WelcomeWindowTest, NothingGrantedAndNoConnection) {
  permissions = {.accessibility = false, .screenRecording = false};
  auto view = window();
  const auto allow = L("welcome.allow");
  EXPECT_EQ(rows(*view), (std::vector<std::string>{"1 current [" + allow + "]", "2 (" + allow + ")",
                                                   "3 (" + L("welcome.connect") + ")"}));
  EXPECT_EQ(texts(*view, "title"), std::vector<std::string>{L("welcome.title")});
  EXPECT_EQ(texts(*view, "subtitle"), std::vector<std::string>{L("welcome.subtitle")});
  EXPECT_EQ(texts(*view, "progress"), std::vector<std::string>{L("welcome.progress", 0)});
  EXPECT_EQ(view->progress().fraction(), 0.0);
  EXPECT_EQ(texts(*view, "restartHint").size(), 1u);
  EXPECT_NE(find(*view, "later"), nullptr);
  EXPECT_EQ(find(*view, "start"), nullptr);
  EXPECT_EQ(view->width(), 560);
}

TEST_F(WelcomeWindowTest, ScreenGrantedMakesAccessibilityTheCurrentStep) {
  permissions = {.accessibility = false, .screenRecording = true};
  auto view = window();
  EXPECT_EQ(rows(*view), (std::vector<std::string>{"1 done " + L("main.allowed"),
                                                   "2 current [" + L("welcome.allow") + "]",
                                                   "3 (" + L("welcome.connect") + ")"}));
  EXPECT_DOUBLE_EQ(view->progress().fraction(), 1.0 / 3);
  EXPECT_EQ(texts(*view, "progress"), std::vector<std::string>{L("welcome.progress", 1)});
  EXPECT_TRUE(texts(*view, "restartHint").empty());
  // Every step can still be acted on; the row's button is the desktop's request.
  action(*view, 2)->click();
  EXPECT_EQ(accessibilityRequests, 1);
  action(*view, 3)->click();
  EXPECT_EQ(urls, std::vector<std::string>{"https://console.example"});
}

TEST_F(WelcomeWindowTest, AllDoneReadsAsFinishedAndOffersStart) {
  link();
  auto view = window();
  EXPECT_EQ(rows(*view),
            (std::vector<std::string>{"1 done " + L("main.allowed"), "2 done " + L("main.allowed"),
                                      "3 done " + L("welcome.connected")}));
  EXPECT_EQ(texts(*view, "title"), std::vector<std::string>{L("welcome.done.title")});
  EXPECT_EQ(texts(*view, "subtitle"), std::vector<std::string>{L("welcome.done.subtitle")});
  EXPECT_EQ(view->currentId(), std::nullopt);
  EXPECT_EQ(find(*view, "later"), nullptr);
  ASSERT_NE(find(*view, "start"), nullptr);
  EXPECT_TRUE(find(*view, "start")->property("primary").toBool());
  find(*view, "start")->click();
  EXPECT_FALSE(view->isVisible());
  EXPECT_EQ(closings, 1);
}

TEST_F(WelcomeWindowTest, FollowsTheDesktopsChangesAndTheConnectionsWhileShown) {
  platform::SimDesktopPermissions desktop;
  follow(desktop);
  auto view = window();
  EXPECT_EQ(view->currentId(), 3);

  // Revoked while open: the step turns back and becomes the current one, with no clock.
  desktop.set({.accessibility = false, .screenRecording = true});
  settle();
  EXPECT_EQ(view->currentId(), 2);
  EXPECT_EQ(rows(*view)[1], "2 current [" + L("welcome.allow") + "]");
  // Every rebuild leaves room for each row.
  EXPECT_EQ(crowded(*view), std::nullopt) << "after the revocation";

  link();
  EXPECT_EQ(rows(*view)[2], "3 done " + L("welcome.connected"));
  EXPECT_EQ(texts(*view, "progress"), std::vector<std::string>{L("welcome.progress", 2)});
  EXPECT_EQ(crowded(*view), std::nullopt) << "after the link";

  // The step's own button: the desktop grants, and the window shows it at once.
  action(*view, 2)->click();
  settle();
  EXPECT_EQ(view->currentId(), std::nullopt);
  EXPECT_EQ(crowded(*view), std::nullopt) << "after Allow";

  // Closing by the window's own control counts as seen; closed, it reads nothing.
  view->close();
  EXPECT_EQ(closings, 1);
  const int reads = permissionReads;
  desktop.set({.accessibility = false, .screenRecording = false});
  EXPECT_EQ(permissionReads, reads);
  // Opened again it reads afresh.
  view->show();
  settle();
  EXPECT_EQ(view->currentId(), 1);
}

TEST_F(WelcomeWindowTest, TheLinkStepTellsAKeyringThatCannotGiveTheTokenAndOffersTheUnlock) {
  link();
  auto view = window();
  EXPECT_EQ(rows(*view)[2], "3 done " + L("welcome.connected"));

  // Linked, but the token is out of reach: the step is not done and says why.
  state->setGatewayState(GatewayConnectionState::keyringLocked());
  settle();
  EXPECT_EQ(rows(*view)[2], "3 current [" + L("status.action.unlock") + "]");
  EXPECT_EQ(texts(*view, "stepText").back(), L("gateway.keyringLocked.detail"));
  action(*view, 3)->click();
  EXPECT_EQ(unlocks, 1);

  state->setGatewayState(GatewayConnectionState::noKeyring());
  settle();
  EXPECT_EQ(rows(*view)[2], "3 current [" + L("welcome.connect") + "]");
  EXPECT_EQ(texts(*view, "stepText").back(), L("gateway.noKeyring.detail"));

  state->setGatewayState(GatewayConnectionState::connected());
  settle();
  EXPECT_EQ(rows(*view)[2], "3 done " + L("welcome.connected"));
}

TEST_F(WelcomeWindowTest, LaterClosesTheWindow) {
  auto view = window();
  find(*view, "later")->click();
  EXPECT_FALSE(view->isVisible());
  EXPECT_EQ(closings, 1);
}

}  // namespace
}  // namespace kelvo::testing
