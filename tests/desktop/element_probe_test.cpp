#include "desktop/element_probe.hpp"

#include <gtest/gtest.h>

#include "platform/sim/sim_accessibility.hpp"
#include "platform/sim/sim_desktop_permissions.hpp"
#include "platform/sim/sim_workspace.hpp"

namespace kelvo {
namespace {

using platform::SimAxApplication;
using platform::SimAxElement;

struct ProbeFixture : ::testing::Test {
  platform::SimAccessibility accessibility;
  platform::SimDesktopPermissions permissions;
  platform::SimWorkspace workspace;
  AXElementProbe probe{accessibility, permissions, workspace, std::string("dev.kelvo.agent")};

  // Mail's window holds a sheet with a "Send" button whose text is a child of its own.
  ProbeFixture() {
    auto sendText = SimAxElement::make("AXStaticText", std::nullopt, {110, 110}, {30, 10});
    auto send = SimAxElement::make("AXButton", "Send", {100, 100}, {60, 30})
                    .with("AXIdentifier", std::string("btn_send"))
                    .with("AXHelp", std::string(""));
    send.add(sendText);
    auto sheet = SimAxElement::make("AXSheet", std::nullopt, {50, 50}, {300, 200}).add(send);
    auto field = SimAxElement::make("AXTextField", std::nullopt, {400, 400}, {100, 20})
                     .with("AXFocused", true);
    auto window = SimAxElement::make("AXWindow", "Inbox", {0, 0}, {800, 600})
                      .with("AXSubrole", std::string("AXStandardWindow"))
                      .add(sheet)
                      .add(field);
    SimAxApplication app;
    app.pid = 7;
    app.element = SimAxElement::make("AXApplication", "Mail", {0, 0}, {0, 0}).add(window);
    app.focusedWindow = 0;
    accessibility.setApplication(app);
    platform::RunningApplication running;
    running.pid = 7;
    running.bundleId = "com.example.mail";
    running.name = "Mail";
    running.active = true;
    workspace.setApplications({running});
    workspace.setWindows(std::vector{mailWindow()});
  }

  static platform::WindowEntry mailWindow() {
    // The listed frame includes a title bar the accessibility window does not cover.
    return {.id = 1, .pid = 7, .title = "Inbox", .frame = {0, -20, 800, 620}};
  }
};

TEST_F(ProbeFixture, PointOnButtonTextDescribesTheButtonInItsSheet) {
  auto hit = probe.elementAt(115, 112);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->role, "AXButton");
  EXPECT_EQ(hit->title, "Send");
  EXPECT_EQ(hit->identifier, "btn_send");
  EXPECT_FALSE(hit->help);  // empty text counts as absent
  EXPECT_EQ(hit->appName, "Mail");
  EXPECT_TRUE(hit->isInSheet);

  auto field = probe.elementAt(410, 405);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->role, "AXTextField");
  EXPECT_FALSE(field->isInSheet);
  EXPECT_EQ(field->windowSubrole, "AXStandardWindow");
  EXPECT_FALSE(probe.elementAt(5000, 5000));
}

TEST_F(ProbeFixture, FocusedElementAndFrontApp) {
  auto focused = probe.focusedElement();
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->role, "AXTextField");
  EXPECT_EQ(probe.frontmostApp(), (ElementProbing::App{"com.example.mail", "Mail"}));
  // A standard window is no dialog.
  EXPECT_FALSE(probe.frontmostDialog());
}

TEST_F(ProbeFixture, DialogsAndTrust) {
  SimAxApplication app;
  app.pid = 7;
  app.element =
      SimAxElement::make("AXApplication")
          .add(SimAxElement::make("AXWindow", "Save?").with("AXSubrole", std::string("AXDialog")));
  app.focusedWindow = 0;
  accessibility.setApplication(app);
  auto dialog = probe.frontmostDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->title, "Save?");
  EXPECT_EQ(dialog->windowSubrole, "AXDialog");
  EXPECT_EQ(dialog->appName, "Mail");

  // This application's own panel is never reported.
  platform::RunningApplication own;
  own.pid = 7;
  own.bundleId = "dev.kelvo.agent";
  own.active = true;
  workspace.setApplications({own});
  EXPECT_FALSE(probe.frontmostDialog());

  permissions.set({.accessibility = false, .screenRecording = true});
  EXPECT_FALSE(probe.elementAt(115, 112));
  EXPECT_FALSE(probe.focusedElement());
  EXPECT_FALSE(probe.frontmostDialog());
  EXPECT_TRUE(probe.frontmostApp());  // needs no trust
}

TEST_F(ProbeFixture, OnlyTheFrontWindowAtThePointIsSearched) {
  // A terminal without an accessibility tree covers the Send button.
  const platform::WindowEntry terminal{.id = 2, .pid = 9, .title = "", .frame = {90, 90, 100, 100}};
  const platform::WindowEntry overlay{
      .id = 3, .pid = 4242, .title = "", .frame = {0, 0, 2000, 2000}, .layer = 1000};
  workspace.setOwnPid(4242);
  workspace.setWindows(std::vector{overlay, terminal, mailWindow()});
  EXPECT_FALSE(probe.elementAt(115, 112));
  // Beside it, through this application's own click-through overlay, Mail still answers.
  auto field = probe.elementAt(410, 405);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->role, "AXTextField");
  // Unknown owners and the bare desktop name nothing.
  workspace.setWindows(std::vector{
      platform::WindowEntry{.id = 5, .pid = 0, .title = "", .frame = {0, 0, 900, 900}}});
  EXPECT_FALSE(probe.elementAt(410, 405));
  workspace.setWindows(std::vector<platform::WindowEntry>{});
  EXPECT_FALSE(probe.elementAt(410, 405));

  // Once the terminal has a tree, its own element answers, not Mail's button behind it.
  SimAxApplication term;
  term.pid = 9;
  term.element =
      SimAxElement::make("AXApplication", "Terminal", {0, 0}, {0, 0})
          .add(SimAxElement::make("AXWindow", "Shell", {90, 90}, {100, 100})
                   .add(SimAxElement::make("AXTextArea", std::nullopt, {90, 90}, {100, 100})));
  accessibility.setApplication(term);
  workspace.setWindows(std::vector{terminal, mailWindow()});
  auto covered = probe.elementAt(115, 112);
  ASSERT_TRUE(covered);
  EXPECT_EQ(covered->role, "AXTextArea");

  // Without a window list, the desktop-wide search decides.
  workspace.setWindows(std::nullopt);
  EXPECT_TRUE(probe.elementAt(115, 112));
}

TEST_F(ProbeFixture, OfSeveralWindowsOfOneApplicationTheListedOneIsSearched) {
  // Mail's compose window lies under the point too, after Inbox in the tree, but the window list
  // puts Inbox in front.
  SimAxApplication app;
  app.pid = 7;
  app.element = SimAxElement::make("AXApplication", "Mail", {0, 0}, {0, 0})
                    .add(SimAxElement::make("AXWindow", "Inbox", {0, 0}, {800, 600})
                             .add(SimAxElement::make("AXButton", "Archive", {100, 100}, {60, 30})))
                    .add(SimAxElement::make("AXWindow", "Compose", {60, 60}, {300, 300})
                             .add(SimAxElement::make("AXButton", "Send", {100, 100}, {60, 30})));
  accessibility.setApplication(app);
  const platform::WindowEntry compose{.id = 4, .pid = 7, .title = "", .frame = {60, 40, 300, 320}};
  workspace.setWindows(std::vector{mailWindow(), compose});
  EXPECT_EQ(probe.elementAt(115, 112)->title, "Archive");
  workspace.setWindows(std::vector{compose, mailWindow()});
  EXPECT_EQ(probe.elementAt(115, 112)->title, "Send");
}

}  // namespace
}  // namespace kelvo
