#include "ui/tray_actions.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "app/agent_state.hpp"
#include "platform/localization.hpp"
#include "ui/interface_services.hpp"
#include "ui/menu_bar_content.hpp"
#include "ui/view_kit.hpp"

namespace kelvo {

using namespace ViewKit;

TrayActions::TrayActions(InterfaceServices& services, QWidget* parent)
    : QWidget(parent), services_(services) {
  setObjectName(QStringLiteral("trayActions"));
  // Under the footer, with its insets: the live agents on the left, Quit on the right.
  auto* strip = row(16);
  strip->setContentsMargins(32, 0, 32, 12);
  setLayout(strip);
  auto* agents = new QWidget;
  agents_ = column(0);
  agents_->setContentsMargins(0, 0, 0, 0);
  agents->setLayout(agents_);
  strip->addWidget(agents, 1);
  auto* quit = secondaryButton(L("menu.quit"), false, "quit");
  QObject::connect(quit, &QPushButton::clicked, this, [this] {
    if (services_.quit) services_.quit();
  });
  strip->addWidget(quit, 0, Qt::AlignBottom);
  // Many changes arrive in one turn of the loop: one rebuild for all of them.
  changed_ = services_.state.signals().changed.connect([this] {
    if (std::exchange(refreshPending_, true)) return;
    QTimer::singleShot(0, this, [this] { refresh(); });
  });
  refresh();
}

void TrayActions::refresh() {
  refreshPending_ = false;
  clear(agents_);
  if (auto* agents = LiveAgentsSection::of(services_)) agents_->addWidget(agents);
}

}  // namespace kelvo
