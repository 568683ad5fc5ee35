#include "desktop/confirmation_policy.hpp"

#include <string>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "desktop/confirmation_subject.hpp"
#include "platform/localization.hpp"
#include "protocol/json_coding.hpp"
#include "protocol/json_model.hpp"

namespace kelvo {
namespace {

using Subject = ConfirmationSubject;

ConfirmationPolicy policyWith(bool shell, bool fileDelete, bool fileWrite, bool nonHttp,
                              bool dangerous, bool dialogs) {
  ConfirmationPolicy policy;
  policy.confirmShell = shell;
  policy.confirmFileDelete = fileDelete;
  policy.confirmFileWrite = fileWrite;
  policy.confirmNonHttpUrl = nonHttp;
  policy.confirmDangerousActions = dangerous;
  policy.confirmDialogActions = dialogs;
  return policy;
}

TEST(ConfirmationPolicyTest, DefaultsAndStoredForm) {
  const ConfirmationPolicy policy;
  EXPECT_EQ(policy, policyWith(true, true, false, true, true, true));
  EXPECT_EQ(policy.version, 2);
  EXPECT_EQ(json::toJson(policy), boost::json::parse(R"({
    "confirmShell": true, "confirmFileDelete": true, "confirmFileWrite": false,
    "confirmNonHttpUrl": true, "confirmDangerousActions": true, "confirmDialogActions": true,
    "version": 2})"));
}

TEST(ConfirmationPolicyTest, ReadsLenientlyAndUpgradesOlderForms) {
  const struct {
    std::string_view stored;
    ConfirmationPolicy expected;
  } cases[] = {
      {"{}", ConfirmationPolicy{}},
      // Null counts as absent; unknown keys are ignored.
      {R"({"confirmShell": null, "confirmFileWrite": null, "other": "x", "version": 2})",
       ConfirmationPolicy{}},
      {R"({"confirmShell": false})", policyWith(false, true, false, true, true, true)},
      {R"({"confirmFileDelete": false, "confirmFileWrite": true, "confirmNonHttpUrl": false,
           "version": 2})",
       policyWith(true, false, true, false, true, true)},
      // Older keys are forced on before version 2 and honoured from version 2.
      {R"({"confirmSubmitButtons": false, "confirmDialogButtons": false})",
       policyWith(true, true, false, true, true, true)},
      {R"({"confirmSubmitButtons": false, "confirmDialogButtons": false, "version": 2})",
       policyWith(true, true, false, true, false, false)},
      // The newer key wins over the older one.
      {R"({"confirmDangerousActions": true, "confirmSubmitButtons": false, "version": 2})",
       policyWith(true, true, false, true, true, true)},
      {R"({"confirmDialogActions": false, "confirmDialogButtons": true, "version": 2})",
       policyWith(true, true, false, true, true, false)},
      {R"({"confirmDangerousActions": false, "confirmDialogActions": false, "version": 1})",
       policyWith(true, true, false, true, true, true)},
      {R"({"confirmDangerousActions": false, "confirmDialogActions": false, "version": null})",
       policyWith(true, true, false, true, true, true)},
      {R"({"confirmDangerousActions": false, "version": -9223372036854775808})",
       policyWith(true, true, false, true, true, true)},
      {R"({"confirmDangerousActions": false, "version": 3})",
       policyWith(true, true, false, true, false, true)},
      // The older key is not consulted when the newer one is present.
      {R"({"confirmDangerousActions": false, "confirmSubmitButtons": "yes", "version": 2})",
       policyWith(true, true, false, true, false, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    const auto policy = json::decode<ConfirmationPolicy>(c.stored);
    EXPECT_EQ(policy, c.expected);
    EXPECT_EQ(policy.version, 2);
    const boost::json::value written = json::toJson(policy);
    EXPECT_EQ(written.as_object().size(), 7u);
    EXPECT_EQ(written.at("version"), 2);
    EXPECT_EQ(json::fromJson<ConfirmationPolicy>(written), policy);  // round trip
  }
}

TEST(ConfirmationPolicyTest, APresentKeyOfTheWrongTypeFailsTheWholePolicy) {
  for (const std::string_view stored :
       {R"({"confirmShell": "false"})", R"({"confirmFileWrite": 1, "version": 2})",
        R"({"version": "2"})", R"({"version": 2.5})", R"({"version": 1e30})",
        R"({"confirmSubmitButtons": 0})", R"({"confirmDialogButtons": [], "version": 2})", R"([])",
        R"(true)"}) {
    EXPECT_THROW(json::decode<ConfirmationPolicy>(stored), json::ReadError) << stored;
  }
}

TEST(ConfirmationPolicyTest, EachSubjectFollowsItsOwnSwitch) {
  const Subject subjects[] = {
      Subject::shellCommand("rm -rf /tmp/x"),
      Subject::fileDelete("/tmp/a"),
      Subject::fileWrite("/tmp/b"),
      Subject::openUrl("mailto:someone@example.com"),
      Subject::submitButton("Send"),
      Subject::dialogButton("Delete", "Finder"),
      Subject::keyShortcut("cmd+return", "Mail", "Send"),
  };
  // Which switch each subject follows, by position in `subjects`; submit buttons and key
  // shortcuts share one switch.
  const int switchOf[] = {0, 1, 2, 3, 4, 5, 4};
  for (int on = 0; on < 6; ++on) {
    const ConfirmationPolicy policy =
        policyWith(on == 0, on == 1, on == 2, on == 3, on == 4, on == 5);
    for (std::size_t i = 0; i < std::size(subjects); ++i) {
      EXPECT_EQ(policy.requiresConfirmation(subjects[i]), switchOf[i] == on)
          << "switch " << on << ", subject " << subjects[i].kind();
    }
  }
}

TEST(ConfirmationPolicyTest, OnlyWebAddressesOpenWithoutConfirmation) {
  const ConfirmationPolicy policy;
  const struct {
    std::string_view url;
    bool needsConfirmation;
  } cases[] = {
      {"https://example.com/path?q=1", false},
      {"http://example.com", false},
      {"HTTPS://EXAMPLE.COM", false},
      {"Http://example.com", false},
      {"mailto:someone@example.com", true},
      {"file:///etc/passwd", true},
      {"slack://open", true},
      {"example.com", true},
      {"//example.com/x", true},
      {"", true},
      // What a URL cannot hold is percent-encoded, not refused: the scheme still decides.
      {"https://example.com/a b?q=é", false},
      {"https://exa mple.com", false},
      {"https://example.com/100%", false},
      {" https://example.com", true},
      {"ht tps://example.com", true},
      {"https\n://example.com", true},
      {"file:///tmp/a b", true},
      {"httpx://example.com", true},
      {"javascript:alert(1)", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(policy.requiresConfirmation(Subject::openUrl(std::string(c.url))),
              c.needsConfirmation)
        << c.url;
  }
  ConfirmationPolicy off;
  off.confirmNonHttpUrl = false;
  for (const auto& c : cases) {
    EXPECT_FALSE(off.requiresConfirmation(Subject::openUrl(std::string(c.url)))) << c.url;
  }
}

TEST(ConfirmationSubjectTest, KindsTitlesAndDetails) {
  const struct {
    Subject subject;
    std::string_view kind;
    std::string title;
    std::string detail;
  } cases[] = {
      {Subject::shellCommand("ls -la"), "shell", L("confirm.title.shell"), "ls -la"},
      {Subject::fileDelete("/a/b"), "file_delete", L("confirm.title.fileDelete"), "/a/b"},
      {Subject::fileWrite("/a/c"), "file_write", L("confirm.title.fileWrite"), "/a/c"},
      {Subject::openUrl("x-app://go"), "open_url", L("confirm.title.openUrl"), "x-app://go"},
      {Subject::submitButton("Send"), "submit_button", L("confirm.title.submitButton"),
       "\u00ABSend\u00BB"},
      {Subject::dialogButton("Don't Save", "TextEdit"), "dialog_button",
       L("confirm.title.dialogButton"), "TextEdit: \u00ABDon't Save\u00BB"},
      {Subject::keyShortcut("cmd+shift+d", "Mail", "Send mail"), "key_shortcut",
       L("confirm.title.keyShortcut", "Send mail"), "Mail: cmd+shift+d \u2014 Send mail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(c.subject.kind(), c.kind);
    EXPECT_EQ(c.subject.title(), c.title);
    EXPECT_EQ(c.subject.detail(), c.detail);
    EXPECT_EQ(c.title.rfind("confirm.title.", 0), std::string::npos) << "missing string";
  }
  // The key-shortcut title is a format that takes the meaning.
  EXPECT_NE(Subject::keyShortcut("k", "A", "Send mail").title().find("Send mail"),
            std::string::npos);
}

TEST(ConfirmationSubjectTest, EqualityIsByCaseAndPayload) {
  EXPECT_EQ(Subject::fileWrite("/x"), Subject::fileWrite("/x"));
  EXPECT_NE(Subject::fileWrite("/x"), Subject::fileDelete("/x"));
  EXPECT_NE(Subject::dialogButton("OK", "A"), Subject::dialogButton("OK", "B"));
  EXPECT_EQ(Subject::shellCommand("a").kind(), Subject::shellCommand("b").kind());
}

TEST(ConfirmationDecisionTest, RememberBelongsToAllowedOnly) {
  EXPECT_TRUE(ConfirmationDecision::allowed(true).isAllowed());
  EXPECT_TRUE(ConfirmationDecision::allowed(true).remember);
  EXPECT_NE(ConfirmationDecision::allowed(true), ConfirmationDecision::allowed(false));
  EXPECT_FALSE(ConfirmationDecision::denied().isAllowed());
  EXPECT_FALSE(ConfirmationDecision::timedOut().remember);
  EXPECT_NE(ConfirmationDecision::denied(), ConfirmationDecision::timedOut());
}

}  // namespace
}  // namespace kelvo
