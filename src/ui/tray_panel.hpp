#pragma once

#include <QRect>
#include <QWidget>

namespace kelvo {

class MenuBarContent;
struct InterfaceServices;

// The tray panel's window: a frameless pop-up holding the panel content, placed at the tray
// icon and closed by a click elsewhere.
class TrayPanel final : public QWidget {
 public:
  explicit TrayPanel(InterfaceServices& services);
  MenuBarContent& content() { return *content_; }
  // Opens below the icon (above it when the icon sits in the screen's lower half), kept on the
  // icon's screen; an empty rectangle places it at the pointer. Its live agents scroll past fewer
  // rows where the room between the icon and the screen's edge is too short for the panel, so it
  // opens at the same place whatever it lists, and fits any screen.
  void showAt(const QRect& icon);

 private:
  // Bounds the live agents so that the panel is at most `height` tall.
  void fitHeight(int height);

  MenuBarContent* content_;
  int roomAtIcon_ = QWIDGETSIZE_MAX;  // the height between the icon and the screen's edge
};

}  // namespace kelvo
