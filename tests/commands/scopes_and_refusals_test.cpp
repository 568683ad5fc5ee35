#include <set>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "commands/agent_mode.hpp"
#include "commands/scope_policy.hpp"
#include "platform/localization.hpp"
#include "protocol/agent_error.hpp"
#include "protocol/agent_scope.hpp"
#include "protocol/json_coding.hpp"

namespace kelvo {
namespace {

struct ScopeRow {
  AgentScope scope;
  std::string_view raw;
  bool offByDefault;
  bool bypassesHidden;
};

constexpr ScopeRow scopeTable[] = {
    {AgentScope::screen, "screen", false, false},      {AgentScope::input, "input", false, false},
    {AgentScope::shell, "shell", true, true},          {AgentScope::files, "files", true, true},
    {AgentScope::clipboard, "clipboard", true, false}, {AgentScope::record, "record", true, false},
};

TEST(AgentScopeTest, TableOfCasesInDeclarationOrder) {
  ASSERT_EQ(std::size(scopeTable), allAgentScopes.size());
  for (std::size_t i = 0; i < allAgentScopes.size(); ++i) {
    const ScopeRow& row = scopeTable[i];
    SCOPED_TRACE(row.raw);
    EXPECT_EQ(allAgentScopes[i], row.scope);
    EXPECT_EQ(json::rawValue(row.scope), row.raw);
    EXPECT_EQ(agentScopeFromRawValue(row.raw), row.scope);
    EXPECT_EQ(isOffByDefault(row.scope), row.offByDefault);
    EXPECT_EQ(bypassesHiddenApps(row.scope), row.bypassesHidden);
    // The texts come from the string tables: a missing key would come back as the key itself.
    const std::string titleKey = "scope." + std::string(row.raw);
    const std::string shortKey = "scope.short." + std::string(row.raw);
    EXPECT_EQ(title(row.scope), L(titleKey));
    EXPECT_EQ(shortTitle(row.scope), L(shortKey));
    EXPECT_NE(title(row.scope), titleKey);
    EXPECT_NE(shortTitle(row.scope), shortKey);
  }
  EXPECT_NE(L("list.separator"), "list.separator");
}

TEST(AgentScopeTest, UnknownRawValuesGiveNoScope) {
  for (const std::string_view raw : {"Screen", "", "screen ", "keyboard", "records"}) {
    EXPECT_EQ(agentScopeFromRawValue(raw), std::nullopt) << raw;
  }
}

TEST(AgentScopeTest, ListsCodeAsRawValuesAndAnUnknownScopeFailsTheList) {
  const std::vector<AgentScope> scopes{AgentScope::record, AgentScope::screen};
  EXPECT_EQ(json::toJson(scopes), boost::json::parse(R"(["record", "screen"])"));
  EXPECT_EQ(json::fromJson<std::vector<AgentScope>>(boost::json::parse(R"(["files", "input"])")),
            (std::vector<AgentScope>{AgentScope::files, AgentScope::input}));
  EXPECT_THROW(
      json::fromJson<std::vector<AgentScope>>(boost::json::parse(R"(["screen", "Shell"])")),
      json::ReadError);
}

TEST(AgentScopeTest, ShortListKeepsDeclarationOrderWithoutRepeats) {
  const std::string sep = L("list.separator");
  const auto s = [](AgentScope scope) { return shortTitle(scope); };
  using A = AgentScope;
  const struct {
    std::vector<AgentScope> scopes;
    std::string expected;
  } cases[] = {
      {{}, ""},
      {{A::record, A::screen, A::screen}, s(A::screen) + sep + s(A::record)},
      {{A::shell}, s(A::shell)},
      {{A::clipboard, A::input, A::files, A::clipboard},
       s(A::input) + sep + s(A::files) + sep + s(A::clipboard)},
  };
  for (const auto& c : cases) EXPECT_EQ(shortList(c.scopes), c.expected);
  EXPECT_EQ(shortList(std::set<AgentScope>{A::record, A::input}), s(A::input) + sep + s(A::record));
  EXPECT_EQ(shortList(std::set<AgentScope>{}), "");
}

TEST(ConsentDefaultsTest, PreselectsOnlyRequestedScreenAndInput) {
  using A = AgentScope;
  const std::vector<A> mixed{A::shell, A::input, A::screen, A::input};
  EXPECT_EQ(ConsentDefaults::initialSelection(mixed), (std::set<A>{A::input, A::screen}));
  const std::vector<A> shellOnly{A::shell};
  EXPECT_TRUE(ConsentDefaults::initialSelection(shellOnly).empty());
  const std::vector<A> inputOnly{A::input};
  EXPECT_EQ(ConsentDefaults::initialSelection(inputOnly), (std::set<A>{A::input}));
  EXPECT_TRUE(ConsentDefaults::initialSelection({}).empty());
}

TEST(AgentErrorTest, WireCodesAndFixedMessages) {
  const struct {
    AgentError error;
    std::string_view code;
    std::string_view message;
  } rows[] = {
      {AgentError::scopeDenied, "scope_denied",
       "The connection does not have the required permission"},
      {AgentError::machinePaused, "machine_paused", "The agent is paused"},
      {AgentError::machineUnavailable, "machine_unavailable",
       "This computer is unavailable right now"},
      {AgentError::permissionMissing, "permission_missing",
       "A permission this computer needs is missing"},
      {AgentError::machineBusy, "machine_busy", "Another control session is in progress"},
      {AgentError::hiddenAppActive, "hidden_app_active", "The action involves a hidden app"},
      {AgentError::deniedByUser, "denied_by_user", "The user denied the action"},
      {AgentError::confirmationTimeout, "confirmation_timeout", "The user did not answer in time"},
      {AgentError::snapshotExpired, "snapshot_expired", "The screen tree snapshot has expired"},
      {AgentError::appNotFrontmost, "app_not_frontmost",
       "Another app is in front; the action was not performed"},
      {AgentError::kelvoUiProtected, "kelvo_ui_protected",
       "Kelvo's own interface is off limits to the agent"},
      {AgentError::invalidRequest, "invalid_request", "Invalid request"},
      {AgentError::timeout, "timeout", "Timed out"},
      {AgentError::internalError, "internal_error", "Internal error"},
  };
  ASSERT_EQ(std::size(rows), rawValues(AgentError{}).size());
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.code);
    EXPECT_EQ(static_cast<std::size_t>(row.error), i);  // declaration order
    EXPECT_EQ(wireCode(row.error), row.code);
    EXPECT_EQ(message(row.error), row.message);
    EXPECT_EQ(agentErrorFromRawValue(row.code), row.error);
    EXPECT_EQ(std::string_view(AgentErrorException(row.error).what()), row.message);
  }
}

TEST(AgentErrorTest, UnknownCodesGiveNoError) {
  for (const std::string_view code : {"agent_paused", "Timeout", "", "internal error"}) {
    EXPECT_EQ(agentErrorFromRawValue(code), std::nullopt) << code;
  }
  EXPECT_EQ(agentErrorFromRawValue("kelvo_ui_protected"), AgentError::kelvoUiProtected);
}

TEST(AgentErrorTest, RefusalsAreThrownAsTwoDistinctExceptionTypes) {
  try {
    refuse(AgentError::machineBusy);
    FAIL() << "refuse returned";
  } catch (const DetailedAgentError&) {
    FAIL() << "a plain refusal was caught as a detailed one";
  } catch (const AgentErrorException& e) {
    EXPECT_EQ(e.error(), AgentError::machineBusy);
  }

  try {
    throw DetailedAgentError(AgentError::invalidRequest, "Unknown key", {{"key", "hyper"}});
  } catch (const AgentErrorException&) {
    FAIL() << "a detailed refusal was caught as a plain one";
  } catch (const DetailedAgentError& e) {
    EXPECT_EQ(e, DetailedAgentError(AgentError::invalidRequest, "Unknown key", {{"key", "hyper"}}));
    EXPECT_STREQ(e.what(), "Unknown key");
    EXPECT_EQ(e.details.at("key"), "hyper");
  }
  EXPECT_TRUE(DetailedAgentError(AgentError::timeout, "m").details.empty());
}

}  // namespace
}  // namespace kelvo
