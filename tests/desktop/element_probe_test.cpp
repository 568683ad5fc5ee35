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

}  // namespace
}  // namespace kelvo
