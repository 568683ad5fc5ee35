#include "platform/linux/atspi/atspi_roles.hpp"

#include <gtest/gtest.h>

namespace kelvo::platform::atspi {
namespace {

TEST(AtspiRolesTest, RolesDependOnStatesAndParent) {
  struct Case {
    AtspiRole role;
    StateBits states;
    AtspiRole parent;
    const char* expected;
  };
  const StateBits editable = bit(ATSPI_STATE_EDITABLE);
  const StateBits singleLine = editable | bit(ATSPI_STATE_SINGLE_LINE);
  for (const Case& c : {
           Case{ATSPI_ROLE_TEXT, 0, ATSPI_ROLE_INVALID, "AXStaticText"},
           Case{ATSPI_ROLE_TEXT, editable, ATSPI_ROLE_INVALID, "AXTextArea"},
           Case{ATSPI_ROLE_TEXT, singleLine, ATSPI_ROLE_INVALID, "AXTextField"},
           Case{ATSPI_ROLE_COMBO_BOX, 0, ATSPI_ROLE_INVALID, "AXPopUpButton"},
           Case{ATSPI_ROLE_COMBO_BOX, editable, ATSPI_ROLE_INVALID, "AXComboBox"},
           Case{ATSPI_ROLE_MENU, 0, ATSPI_ROLE_MENU_BAR, "AXMenuBarItem"},
           Case{ATSPI_ROLE_MENU, 0, ATSPI_ROLE_MENU, "AXMenu"},
           Case{ATSPI_ROLE_PASSWORD_TEXT, editable, ATSPI_ROLE_INVALID, "AXSecureTextField"},
           Case{ATSPI_ROLE_FILE_CHOOSER, 0, ATSPI_ROLE_INVALID, "AXWindow"},
           Case{ATSPI_ROLE_DESKTOP_ICON, 0, ATSPI_ROLE_INVALID, "AXUnknown"},
       }) {
    EXPECT_EQ(axKind(c.role, c.states, c.parent).role, c.expected) << c.expected;
  }
}

TEST(AtspiRolesTest, SubrolesAndStates) {
  EXPECT_EQ(axKind(ATSPI_ROLE_ALERT, 0).subrole, "AXDialog");
  EXPECT_EQ(axKind(ATSPI_ROLE_FRAME, 0).subrole, "AXStandardWindow");
  const auto toggle = axKind(ATSPI_ROLE_TOGGLE_BUTTON, bit(ATSPI_STATE_ENABLED));
  EXPECT_EQ(toggle, (AxKind{"AXCheckBox", "AXToggle", true, false}));
  EXPECT_EQ(axKind(ATSPI_ROLE_PUSH_BUTTON, bit(ATSPI_STATE_FOCUSED)),
            (AxKind{"AXButton", std::nullopt, false, true}));
  // A state past the 32nd bit is read from the right half of the set.
  EXPECT_TRUE(has(bit(ATSPI_STATE_READ_ONLY), ATSPI_STATE_READ_ONLY));
  EXPECT_FALSE(has(bit(ATSPI_STATE_READ_ONLY), ATSPI_STATE_ENABLED));
}

TEST(AtspiRolesTest, OnlyTheFirstPressAndMenuActionsAreRenamed) {
  EXPECT_EQ(axActionNames({"expand or contract", "activate", "click", "menu", "popup", "edit"}),
            (std::vector<std::string>{"expand or contract", "AXPress", "click", "AXShowMenu",
                                      "popup", "edit"}));
  EXPECT_TRUE(axActionNames({}).empty());
}

}  // namespace
}  // namespace kelvo::platform::atspi
