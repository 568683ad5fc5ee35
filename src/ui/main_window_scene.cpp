#include "ui/main_window_scene.hpp"

#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/localization.hpp"
#include "ui/main_window.hpp"
#include "ui/menu_bar_content.hpp"
#include "ui/screen_placement.hpp"
#include "ui/tray_actions.hpp"

namespace kelvo {

MainWindowScene::MainWindowScene(InterfaceServices& services, bool carriesTrayActions)
    : services_(services) {
  setObjectName(QStringLiteral("main"));
  setWindowTitle(QString::fromStdString(L("window.main")));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The window's least size is the fitting's (fit), not the layout's: agents shown in the strip
  // would otherwise make the window taller at once, before their rows are fitted into it.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  // The content takes the height the strip below does not need.
  content_ = new MainWindow(services, this);
  layout->addWidget(content_, 1);
  if (carriesTrayActions) carryTrayActions(true);
  resize(MainWindow::kIdealSize);
  held_ = MainWindow::kIdealSize.height();
  // Grows upward as agents come: Quit, along its bottom, stays under the owner's pointer.
  keepOnScreen(
      *this, [this](QSize room) { fit(room); }, Growth::upward);
}

void MainWindowScene::carryTrayActions(bool carries) {
  if (carries == carries_) return;
  carries_ = carries;
  if (carries && strip_ == nullptr) {
    strip_ = new TrayActions(services_, this);
    layout()->addWidget(strip_);
  }
  if (strip_ != nullptr) strip_->setVisible(carries);
  if (isVisible()) fitOnScreen(*this);
}

void MainWindowScene::resizeEvent(QResizeEvent* event) {
  // Only the owner resizes a window through the window manager.
  if (event->spontaneous()) held_ = height();
  QWidget::resizeEvent(event);
}

void MainWindowScene::fit(QSize room) {
  const int strip = fitContent(room);
  setMinimumSize(content_->minimumSizeHint().width(), content_->minimumHeight() + strip);
}

int MainWindowScene::fitContent(QSize room) {
  if (!carries_) {
    content_->setLeastHeight(room.height());
    return 0;
  }
  if (!strip_->showsAgents()) {
    content_->setLeastHeight(room.height() - strip_->leastHeight(0));
    return strip_->leastHeight(0);
  }
  // The agents of the strip's share of the screen, then the content's least height in what that
  // leaves of the window's height; the agents get what the content then leaves them, no more.
  // Their rows come out of the content's height (its columns scroll), not onto the window's: the
  // window keeps its height, and Quit along its bottom stays under the owner's pointer.
  LiveAgentsSection& agents = strip_->agents();
  const int held = std::min(room.height(), held_);
  const int wanted = agents.listHeightWithin(room.height() / kAgentsShare);
  content_->setLeastHeight(held - strip_->leastHeight(wanted));
  const int list = std::min(wanted, strip_->listRoom(held - content_->minimumHeight()));
  agents.setMostListHeight(list);
  return strip_->leastHeight(list);
}

}  // namespace kelvo
