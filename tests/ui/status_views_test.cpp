#include "ui/status_views.hpp"

#include "platform/localization.hpp"
#include "ui_fixture.hpp"

namespace kelvo::testing {
namespace {

using StatusViewsTest = UiTest;

TEST_F(StatusViewsTest, HeaderShowsTheDetailAndTheProblemSymbolOnlyWhenThereAreAny) {
  StatusHeader header(false);
  header.setStatus(AgentStatus{.title = "Ready", .detail = "", .isProblem = false});
  EXPECT_EQ(texts(header, "statusTitle"), std::vector<std::string>{"Ready"});
  EXPECT_TRUE(texts(header, "statusDetail").empty());
  EXPECT_FALSE(find<QLabel>(header, "symbol")->isVisibleTo(&header));

  header.setStatus(AgentStatus{.title = "Offline", .detail = "Retrying", .isProblem = true});
  EXPECT_EQ(texts(header, "statusDetail"), std::vector<std::string>{"Retrying"});
  EXPECT_TRUE(find<QLabel>(header, "symbol")->isVisibleTo(&header));
}

TEST_F(StatusViewsTest, RowsExpandOnlyWhenNotCompactAndWithADetail) {
  int toggles = 0;
  auto withDetail = entry("Ran ls", ActivityKind::terminal);
  withDetail.detail = "a\nb";
  auto emptyDetail = entry("Clicked", ActivityKind::actions);
  emptyDetail.detail = "";

  ActivityRow compact(withDetail, true, false, [&] { ++toggles; });
  EXPECT_FALSE(compact.canExpand());
  EXPECT_TRUE(texts(compact, "subtitle").empty());
  EXPECT_EQ(find<QLabel>(compact, "chevron"), nullptr);
  compact.press();

  ActivityRow noDetail(emptyDetail, false, false, [&] { ++toggles; });
  EXPECT_EQ(find<QLabel>(noDetail, "chevron"), nullptr);
  EXPECT_EQ(texts(noDetail, "subtitle"), std::vector<std::string>{"Acme"});
  noDetail.press();
  EXPECT_EQ(toggles, 0);

  ActivityRow collapsed(withDetail, false, false, [&] { ++toggles; });
  EXPECT_FALSE(find<QLabel>(collapsed, "chevron")->property("expanded").toBool());
  EXPECT_EQ(find<QLabel>(collapsed, "detail"), nullptr);
  collapsed.press();
  EXPECT_EQ(toggles, 1);
}

TEST_F(StatusViewsTest, ExpandedDetailIsCodeForTerminalEntriesOnly) {
  auto terminal = entry("Ran ls", ActivityKind::terminal);
  terminal.detail = "file.txt";
  auto other = entry("Clicked", ActivityKind::actions);
  other.detail = "2 clicks";
  ActivityRow code(terminal, false, true, {});
  ActivityRow plain(other, false, true, {});
  ASSERT_NE(find<QLabel>(code, "detail"), nullptr);
  EXPECT_TRUE(find<QLabel>(code, "detail")->property("code").toBool());
  EXPECT_TRUE(find<QLabel>(code, "detail")->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_TRUE(find<QLabel>(code, "chevron")->property("expanded").toBool());
  EXPECT_FALSE(find<QLabel>(plain, "detail")->property("code").toBool());
  EXPECT_EQ(texts(plain, "detail"), std::vector<std::string>{"2 clicks"});
}

TEST_F(StatusViewsTest, ActionsPauseResumeReconnectConnectPermissionsAndUnlock) {
  int hooks = 0;
  state->setOnPauseChanged([&](bool) { ++hooks; });
  StatusActions::perform(AgentStatus::Action::pause, *services, nullptr, nullptr);
  EXPECT_TRUE(state->paused());
  // Pausing again changes nothing, so the hook is not called again.
  StatusActions::perform(AgentStatus::Action::pause, *services, nullptr, nullptr);
  EXPECT_EQ(hooks, 1);
  StatusActions::perform(AgentStatus::Action::resume, *services, nullptr, nullptr);
  EXPECT_FALSE(state->paused());
  EXPECT_EQ(hooks, 2);

  StatusActions::perform(AgentStatus::Action::reconnectNow, *services, nullptr, nullptr);
  StatusActions::perform(AgentStatus::Action::connect, *services, nullptr, nullptr);
  StatusActions::perform(AgentStatus::Action::permissions, *services, nullptr, nullptr);
  StatusActions::perform(AgentStatus::Action::update, *services, nullptr, nullptr);
  StatusActions::perform(AgentStatus::Action::none, *services, nullptr, nullptr);
  StatusActions::perform(AgentStatus::Action::relink, *services, nullptr,
                         nullptr);  // no relink here: nothing
  StatusActions::perform(AgentStatus::Action::unlock, *services, nullptr, nullptr);
  EXPECT_EQ(reconnects, 1);
  EXPECT_EQ(unlocks, 1);
  EXPECT_EQ(urls, std::vector<std::string>{"https://console.example"});
  EXPECT_EQ(opened, std::vector<std::string>{"welcome"});
}

}  // namespace
}  // namespace kelvo::testing
