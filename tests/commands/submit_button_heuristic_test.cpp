#include "commands/submit_button_heuristic.hpp"

#include <gtest/gtest.h>

#include "platform/localization.hpp"

namespace kelvo {
namespace {

namespace H = SubmitButtonHeuristic;

TEST(SubmitButtonHeuristicTest, Normalize) {
  const std::pair<const char*, const char*> cases[] = {
      {"sendButton", "send button"},
      {"Pay_now", "pay now"},
      {"AXSendButton", "axsend button"},
      {"  \tHello,   World!! ", "hello world"},
      {"ОтправитьСейчас", "отправить сейчас"},
      {"", ""},
      {"___", ""},
      {"a\xFF"
       "b",
       "a b"},  // ill-formed byte: not a letter
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(H::normalize(input), expected) << input;
}

TEST(SubmitButtonHeuristicTest, Matches) {
  for (const char* yes : {"Send message", "sendButton", "Checkout now", "Отправить", "Pay",
                          "order_now", "Reply all"}) {
    EXPECT_TRUE(H::matches(yes)) << yes;
  }
  for (const char* no : {"Resend", "Sender", "Sending", "", "   ", "Cancel"}) {
    EXPECT_FALSE(H::matches(no)) << no;
  }
}

TEST(SubmitButtonHeuristicTest, HumanLabel) {
  EXPECT_EQ(H::humanLabel({"btn_send", "Send"}), "Send");
  EXPECT_EQ(H::humanLabel({"SendButton"}), "SendButton");
  EXPECT_EQ(H::humanLabel({}), std::nullopt);
}

ProbedElement button(std::optional<std::string> title, bool inSheet = false) {
  ProbedElement e;
  e.role = "AXButton";
  e.title = std::move(title);
  e.appName = "Mail";
  e.isInSheet = inSheet;
  return e;
}

TEST(SubmitButtonHeuristicTest, Classify) {
  EXPECT_EQ(H::classify(button("Send")), ConfirmationSubject::submitButton("Send"));
  // The identifier alone can mark it; the human label skips code-like candidates.
  auto coded = button(std::nullopt);
  coded.identifier = "btn_send";
  coded.label = "Send now";
  EXPECT_EQ(H::classify(coded), ConfirmationSubject::submitButton("Send now"));
  EXPECT_EQ(H::classify(button("Open")), std::nullopt);
  EXPECT_EQ(H::classify(button(std::nullopt)), std::nullopt);
  for (const char* role : {"AXLink", "AXMenuItem", "AXCheckBox", "AXRadioButton"}) {
    auto e = button("Delete");
    e.role = role;
    EXPECT_TRUE(H::classify(e)) << role;
  }
  auto field = button("Send");
  field.role = "AXTextField";
  EXPECT_EQ(H::classify(field), std::nullopt);

  // Dialogs: anything but a cancel button answers the dialog.
  EXPECT_EQ(H::classify(button("Cancel order", true)), std::nullopt);
  EXPECT_EQ(H::classify(button("Not now", true)), std::nullopt);
  EXPECT_EQ(H::classify(button("Don't Save", true)),
            ConfirmationSubject::dialogButton("Don't Save", "Mail"));
  auto unnamed = button(std::nullopt, true);
  unnamed.appName.reset();
  EXPECT_EQ(H::classify(unnamed),
            ConfirmationSubject::dialogButton(L("confirm.unnamedButton"), L("common.app")));
  auto dialog = button("Open");
  dialog.windowSubrole = "AXSystemDialog";
  EXPECT_EQ(H::classify(dialog), ConfirmationSubject::dialogButton("Open", "Mail"));
  dialog.windowSubrole = "AXStandardWindow";
  EXPECT_EQ(H::classify(dialog), std::nullopt);
}

}  // namespace
}  // namespace kelvo
