#include "ui/tray_actions.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "app/agent_state.hpp"
#include "platform/localization.hpp"
#include "ui/interface_services.hpp"
#include "ui/menu_bar_content.hpp"
#include "ui/screen_placement.hpp"
#include "ui/view_kit.hpp"

namespace kelvo {

using namespace ViewKit;

namespace {

// Rows the strip shows before the rest scroll, where the window has room for them.
constexpr int kMostVisibleAgents = 1000;

}  // namespace

TrayActions::TrayActions(InterfaceServices& services, QWidget* parent)
    : QWidget(parent), services_(services) {
  setObjectName(QStringLiteral("trayActions"));
  // Under the footer, with its insets: the live agents on the left, Quit on the right.
  auto* strip = row(16);
  strip->setContentsMargins(32, 0, 32, 12);
  setLayout(strip);
  agents_ = LiveAgentsSection::of(services_, kMostVisibleAgents);
  strip->addWidget(agents_, 1);
  quit_ = secondaryButton(L("menu.quit"), false, "quit");
  QObject::connect(quit_, &QPushButton::clicked, this, [this] {
    if (services_.quit) services_.quit();
  });
  strip->addWidget(quit_, 0, Qt::AlignBottom | Qt::AlignRight);
  // Several changes may arrive in one turn of the loop: one update for all of them.
  const auto later = [this] {
    if (std::exchange(refreshPending_, true)) return;
    QTimer::singleShot(0, this, [this] { refresh(); });
  };
  auto& signals = services_.state.signals();
  observing_.emplace_back(signals.liveAgents.connect([later](const auto&) { later(); }));
  observing_.emplace_back(signals.connections.connect([later](const auto&) { later(); }));
  refresh();
}

TrayActions::~TrayActions() = default;

bool TrayActions::showsAgents() const {
  return !agents_->isHidden();
}

int TrayActions::leastHeight(int list) const {
  const QMargins margins = layout()->contentsMargins();
  const int agents = showsAgents() ? agents_->heightBesideList() + list : 0;
  return margins.top() + std::max(agents, quit_->sizeHint().height()) + margins.bottom();
}

int TrayActions::listRoom(int height) const {
  const QMargins margins = layout()->contentsMargins();
  return std::max(0, height - margins.top() - margins.bottom() - agents_->heightBesideList());
}

void TrayActions::showEvent(QShowEvent* event) {
  if (stale_) refresh();
  QWidget::showEvent(event);
}

void TrayActions::refresh() {
  refreshPending_ = false;
  // Drawn once at first, then only while shown.
  if (built_ && !isVisible()) {
    stale_ = true;
    return;
  }
  built_ = true;
  stale_ = false;
  const auto& live = services_.state.liveAgents();
  agents_->setAgents(live);
  agents_->setVisible(!live.isEmpty());
  // Other rows, another height: the window holding the strip finds room for them.
  if (isVisible() && window() != this) fitOnScreen(*window());
}

}  // namespace kelvo
