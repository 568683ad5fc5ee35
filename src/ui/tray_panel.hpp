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
  // Opens below the icon (above it when the icon sits at the bottom of the screen), kept on the
  // icon's screen; an empty rectangle places it at the pointer. Its live agents scroll past fewer
  // rows where the screen's available area is too short for the panel: it fits any screen.
  void showAt(const QRect& icon);

 private:
  // Bounds the live agents so that the panel is at most `height` tall.
  void fitHeight(int height);

  MenuBarContent* content_;
};

}  // namespace kelvo
