#include "desktop/dangerous_shortcuts.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/localization.hpp"

namespace kelvo {
namespace {

using Keys = std::vector<std::string>;

TEST(DangerousShortcutsTest, Normalize) {
  struct Case {
    Keys keys;
    std::string normal;
  };
  const Case cases[] = {
      {{"D", "Shift", "Command"}, "cmd+shift+d"},
      {{"shift", "cmd", "d"}, "cmd+shift+d"},
      {{"Command", "Enter"}, "cmd+return"},
      {{"Option", "Backspace", "Command"}, "cmd+alt+delete"},
      {{"ctrl", "control", "shift", "Control"}, "cmd+shift"},
      {{"Ctrl", "cmd", "s"}, "cmd+s"},
      {{"s", "S"}, "s+s"},
      {{"Command", " \t", "S"}, "cmd+s"},
      {{"  meta ", "\tspacebar"}, "cmd+space"},
      {{"opt", "del", "esc"}, "alt+delete+escape"},
      {{}, ""},
      {{" ", ""}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DangerousShortcuts::normalize(c.keys), c.normal);
}

TEST(DangerousShortcutsTest, MeaningsDependOnTheFrontApplication) {
  const std::optional<std::string> none;
  const std::optional<std::string> mail = "COM.APPLE.MAIL";
  const std::optional<std::string> slack = "slack";
  const std::optional<std::string> editor = "org.gnome.TextEditor";
  const std::optional<std::string> files = "org.gnome.Nautilus";

  const Keys sendMail = {"Shift", "D", "command"};
  EXPECT_EQ(DangerousShortcuts::meaning(sendMail, mail), L("shortcut.sendMail"));
  EXPECT_EQ(DangerousShortcuts::meaning(sendMail, editor), std::nullopt);
  EXPECT_EQ(DangerousShortcuts::meaning(sendMail, none), std::nullopt);

  for (const auto& app : {none, editor, slack}) {
    EXPECT_EQ(DangerousShortcuts::meaning({"cmd", "enter"}, app), L("shortcut.send"));
    EXPECT_EQ(DangerousShortcuts::meaning({"CMD", "S"}, app), L("shortcut.save"));
  }

  EXPECT_EQ(DangerousShortcuts::meaning({"enter"}, slack), L("shortcut.sendMessage"));
  EXPECT_EQ(DangerousShortcuts::meaning({"Return"}, std::string("COM.TINYSPECK.SLACKMACGAP")),
            L("shortcut.sendMessage"));
  EXPECT_EQ(DangerousShortcuts::meaning({"enter"}, editor), std::nullopt);
  EXPECT_EQ(DangerousShortcuts::meaning({"enter"}, none), std::nullopt);

  // Deleting in a file manager; Control with Backspace only deletes a word.
  EXPECT_EQ(DangerousShortcuts::meaning({"forwarddelete"}, files), L("shortcut.moveToTrash"));
  EXPECT_EQ(DangerousShortcuts::meaning({"shift", "forwarddelete"}, files),
            L("shortcut.emptyTrash"));
  EXPECT_EQ(DangerousShortcuts::meaning({"forwarddelete"}, editor), std::nullopt);
  EXPECT_EQ(DangerousShortcuts::meaning({"cmd", "backspace"}, files), std::nullopt);

  // Judged by what would be pressed: the last key, with "fn" holding nothing.
  EXPECT_EQ(DangerousShortcuts::meaning({"cmd", "x", "s"}, editor), L("shortcut.save"));
  EXPECT_EQ(DangerousShortcuts::meaning({"a", "fn", "return"}, slack), L("shortcut.sendMessage"));
  EXPECT_EQ(DangerousShortcuts::meaning({"cmd", "s", "nosuchkey"}, editor), std::nullopt);

  EXPECT_EQ(DangerousShortcuts::meaning({}, editor), std::nullopt);
  EXPECT_NE(L("shortcut.send"), "shortcut.send") << "the meanings are in the string table";
}

TEST(DangerousShortcutsTest, OnlyAPlainReturnOrSpaceActivatesTheFocusedControl) {
  EXPECT_TRUE(DangerousShortcuts::activatesFocusedControl({"Enter"}));
  EXPECT_TRUE(DangerousShortcuts::activatesFocusedControl({" return "}));
  EXPECT_TRUE(DangerousShortcuts::activatesFocusedControl({"SpaceBar"}));
  EXPECT_FALSE(DangerousShortcuts::activatesFocusedControl({"shift", "return"}));
  // Only the last key of a list is pressed, and "fn" holds nothing.
  EXPECT_TRUE(DangerousShortcuts::activatesFocusedControl({"return", "return"}));
  EXPECT_TRUE(DangerousShortcuts::activatesFocusedControl({"a", "fn", "return"}));
  EXPECT_FALSE(DangerousShortcuts::activatesFocusedControl({"return", "a"}));
  EXPECT_FALSE(DangerousShortcuts::activatesFocusedControl({}));
}

}  // namespace
}  // namespace kelvo
