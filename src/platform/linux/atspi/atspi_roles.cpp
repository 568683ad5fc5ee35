#include "platform/linux/atspi/atspi_roles.hpp"

#include <string_view>

namespace kelvo::platform::atspi {
namespace {

bool isDialogRole(AtspiRole role) {
  return role == ATSPI_ROLE_DIALOG || role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_FILE_CHOOSER ||
         role == ATSPI_ROLE_COLOR_CHOOSER || role == ATSPI_ROLE_FONT_CHOOSER;
}

bool isPressLike(std::string_view name) {
  return name == "click" || name == "press" || name == "activate" || name == "toggle" ||
         name == "jump" || name == "Press" || name == "Toggle";
}

bool isMenuLike(std::string_view name) {
  return name == "menu" || name == "popup" || name == "showMenu" || name == "ShowMenu";
}

// The role names the program uses for AT-SPI roles (docs/accessibility-roles.md).
std::string roleName(AtspiRole role, StateBits states, AtspiRole parentRole) {
  switch (role) {
    case ATSPI_ROLE_APPLICATION:
      return "AXApplication";
    case ATSPI_ROLE_PUSH_BUTTON:
      return "AXButton";
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
      return "AXCheckBox";
    case ATSPI_ROLE_RADIO_BUTTON:
      return "AXRadioButton";
    case ATSPI_ROLE_PASSWORD_TEXT:
      return "AXSecureTextField";
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_SPIN_BUTTON:
      return "AXTextField";
    case ATSPI_ROLE_TEXT:
      if (!has(states, ATSPI_STATE_EDITABLE)) return "AXStaticText";
      return has(states, ATSPI_STATE_SINGLE_LINE) ? "AXTextField" : "AXTextArea";
    case ATSPI_ROLE_LINK:
      return "AXLink";
    case ATSPI_ROLE_COMBO_BOX:
      return has(states, ATSPI_STATE_EDITABLE) ? "AXComboBox" : "AXPopUpButton";
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
      return "AXMenuItem";
    case ATSPI_ROLE_MENU:
      return parentRole == ATSPI_ROLE_MENU_BAR ? "AXMenuBarItem" : "AXMenu";
    case ATSPI_ROLE_MENU_BAR:
      return "AXMenuBar";
    case ATSPI_ROLE_POPUP_MENU:
      return "AXMenu";
    case ATSPI_ROLE_SLIDER:
      return "AXSlider";
    case ATSPI_ROLE_SCROLL_BAR:
      return "AXScrollBar";
    case ATSPI_ROLE_PAGE_TAB:
      return "AXTab";
    case ATSPI_ROLE_PAGE_TAB_LIST:
      return "AXTabGroup";
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_PARAGRAPH:
      return "AXStaticText";
    case ATSPI_ROLE_HEADING:
      return "AXHeading";
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
      return "AXImage";
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_COLOR_CHOOSER:
    case ATSPI_ROLE_FONT_CHOOSER:
      return "AXWindow";
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_STATUS_BAR:
    case ATSPI_ROLE_INTERNAL_FRAME:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_ROOT_PANE:
    case ATSPI_ROLE_GLASS_PANE:
    case ATSPI_ROLE_OPTION_PANE:
    case ATSPI_ROLE_VIEWPORT:
      return "AXGroup";
    case ATSPI_ROLE_SPLIT_PANE:
      return "AXSplitGroup";
    case ATSPI_ROLE_SEPARATOR:
      return "AXSplitter";
    case ATSPI_ROLE_SCROLL_PANE:
      return "AXScrollArea";
    case ATSPI_ROLE_TOOL_BAR:
      return "AXToolbar";
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TREE_TABLE:
      return "AXTable";
    case ATSPI_ROLE_TREE:
      return "AXOutline";
    case ATSPI_ROLE_TABLE_ROW:
      return "AXRow";
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_TREE_ITEM:
      return "AXCell";
    case ATSPI_ROLE_TABLE_COLUMN_HEADER:
    case ATSPI_ROLE_TABLE_ROW_HEADER:
    case ATSPI_ROLE_COLUMN_HEADER:
    case ATSPI_ROLE_ROW_HEADER:
      return "AXCell";
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
      return "AXList";
    case ATSPI_ROLE_LIST_ITEM:
      return "AXCell";
    case ATSPI_ROLE_PROGRESS_BAR:
      return "AXProgressIndicator";
    case ATSPI_ROLE_LEVEL_BAR:
      return "AXLevelIndicator";
    case ATSPI_ROLE_DOCUMENT_FRAME:
    case ATSPI_ROLE_DOCUMENT_WEB:
      return "AXWebArea";
    case ATSPI_ROLE_EMBEDDED:
      return "AXGroup";
    case ATSPI_ROLE_TOOL_TIP:
      return "AXHelpTag";
    default:
      return "AXUnknown";
  }
}

}  // namespace

AxKind axKind(AtspiRole role, StateBits states, AtspiRole parentRole) {
  AxKind kind;
  kind.role = roleName(role, states, parentRole);
  if (isDialogRole(role)) {
    kind.subrole = "AXDialog";
  } else if (role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW) {
    kind.subrole = "AXStandardWindow";
  } else if (role == ATSPI_ROLE_TOGGLE_BUTTON) {
    kind.subrole = "AXToggle";
  }
  kind.enabled = has(states, ATSPI_STATE_ENABLED);
  kind.focused = has(states, ATSPI_STATE_FOCUSED);
  return kind;
}

bool isWindowRole(AtspiRole role) {
  return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || isDialogRole(role);
}

bool isTextInputRole(AtspiRole role) {
  return role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_PASSWORD_TEXT ||
         role == ATSPI_ROLE_SPIN_BUTTON || role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_COMBO_BOX;
}

bool isStaticTextRole(AtspiRole role) {
  return role == ATSPI_ROLE_LABEL || role == ATSPI_ROLE_STATIC || role == ATSPI_ROLE_CAPTION ||
         role == ATSPI_ROLE_PARAGRAPH;
}

bool isCheckableRole(AtspiRole role) {
  return role == ATSPI_ROLE_CHECK_BOX || role == ATSPI_ROLE_TOGGLE_BUTTON ||
         role == ATSPI_ROLE_RADIO_BUTTON;
}

std::vector<std::string> axActionNames(const std::vector<std::string>& native) {
  std::vector<std::string> names;
  names.reserve(native.size());
  bool pressSeen = false;
  bool menuSeen = false;
  for (const auto& name : native) {
    if (!pressSeen && isPressLike(name)) {
      names.emplace_back("AXPress");
      pressSeen = true;
    } else if (!menuSeen && isMenuLike(name)) {
      names.emplace_back("AXShowMenu");
      menuSeen = true;
    } else {
      names.push_back(name);
    }
  }
  return names;
}

}  // namespace kelvo::platform::atspi
