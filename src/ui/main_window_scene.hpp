#pragma once

#include <QWidget>

namespace kelvo {

class MainWindow;
class TrayActions;
struct InterfaceServices;

// The main window as the desktop shows it: the content (MainWindow) and, on a desktop without a
// tray, the strip with the live agents and Quit under it (TrayActions). It opens at the content's
// ideal size and is kept inside its screen's available area (keepOnScreen): on a screen too short
// for both, the content's least height gives way first (its columns scroll), then the agents the
// strip shows. The strip shows the agents that fit in a quarter of the screen's height, so a large
// screen shows more of them, within the window's height: agents coming and going leave the window
// as tall as it was, and Quit where it was. Top-level window; main thread only.
class MainWindowScene final : public QWidget {
 public:
  // The share of the screen's height the strip's agents may take: one part in kAgentsShare.
  static constexpr int kAgentsShare = 4;

  MainWindowScene(InterfaceServices& services, bool carriesTrayActions);
  // Shows or hides the strip: a tray that comes or goes after start takes over or hands back the
  // way to the live agents and Quit.
  void carryTrayActions(bool carries);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fit(QSize room);
  // Fits the content and the strip's agents into `room`; returns the strip's least height.
  int fitContent(QSize room);

  InterfaceServices& services_;
  MainWindow* content_;
  TrayActions* strip_ = nullptr;  // made when first carried
  bool carries_ = false;
  // The height live agents leave the window: its first, then the one the owner gave it.
  int held_ = 0;
};

}  // namespace kelvo
