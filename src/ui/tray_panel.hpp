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
  // icon's screen; an empty rectangle places it at the pointer.
  void showAt(const QRect& icon);

 private:
  MenuBarContent* content_;
};

}  // namespace kelvo
