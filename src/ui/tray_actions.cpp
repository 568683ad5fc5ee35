#include "ui/tray_actions.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "app/agent_state.hpp"
#include "platform/localization.hpp"
#include "ui/interface_services.hpp"
#include "ui/menu_bar_content.hpp"
#include "ui/view_kit.hpp"

namespace kelvo {

using namespace ViewKit;

namespace {

// Live agents the strip shows before the rest scroll, where the screen has room for them.
constexpr int kVisibleAgents = 3;

}  // namespace

TrayActions::TrayActions(InterfaceServices& services, QWidget* parent)
    : QWidget(parent), services_(services) {
  setObjectName(QStringLiteral("trayActions"));
  // Under the footer, with its insets: the live agents on the left, Quit on the right.
  auto* strip = row(16);
  strip->setContentsMargins(32, 0, 32, 12);
  setLayout(strip);
  agents_ = LiveAgentsSection::of(services_, kVisibleAgents);
  strip->addWidget(agents_, 1);
  auto* quit = secondaryButton(L("menu.quit"), false, "quit");
  QObject::connect(quit, &QPushButton::clicked, this, [this] {
    if (services_.quit) services_.quit();
  });
  strip->addWidget(quit, 0, Qt::AlignBottom | Qt::AlignRight);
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

void TrayActions::showEvent(QShowEvent* event) {
  if (stale_) {
    refresh();
  } else {
    fitToScreen();
  }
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
  if (isVisible()) fitToScreen();
}

void TrayActions::fitToScreen() {
  QWidget& window = *this->window();
  QScreen* screen = window.screen();
  if (&window == this || screen == nullptr || services_.state.liveAgents().isEmpty()) return;
  const QRect area = screen->availableGeometry();
  // The window manager's frame (title bar), once it framed the window.
  const int frame = std::max(0, window.frameGeometry().height() - window.height());
  // The window's least height without the list, then the list in what is left of the screen.
  agents_->setMostListHeight(QWIDGETSIZE_MAX);
  const int others = window.minimumSizeHint().height() - agents_->listHeight();
  agents_->setMostListHeight(area.height() - frame - others);
  // A window below its new least height grows downwards: up it goes where it would cross the
  // screen's bottom. One the owner made taller stays where it is.
  const int least = window.minimumSizeHint().height();
  if (least <= window.height()) return;
  const int overflow = window.y() + frame + least - (area.y() + area.height());
  if (overflow > 0) window.move(window.x(), std::max(area.y(), window.y() - overflow));
}

}  // namespace kelvo
