#include "ui/menu_bar_content.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/agent_state.hpp"
#include "app/agent_status.hpp"
#include "platform/localization.hpp"
#include "ui/interface_services.hpp"
#include "ui/kelvo_style.hpp"
#include "ui/recent_activity.hpp"
#include "ui/recording_controls.hpp"
#include "ui/status_views.hpp"
#include "ui/view_kit.hpp"

namespace kelvo {

using namespace ViewKit;

namespace {

std::string joined(const std::vector<std::string>& parts) {
  const std::string separator = L("list.separator");
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
  return out;
}

}  // namespace

LiveAgentsSection::LiveAgentsSection(
    const ComputerAgents& agents, PlatformName platformName,
    std::function<void(const std::string& ref, bool paused)> setPaused, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("liveAgents"));
  auto* layout = column(8);
  setLayout(layout);
  layout->addWidget(text(L("agents.title"), KelvoStyle::small(), true));
  const auto addRow = [&](const ComputerAgent& agent, const std::string& status, bool paused) {
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("agentRow"));
    auto* line = row(8);
    widget->setLayout(line);
    auto* texts = column(4);
    texts->addWidget(text(agent.name, KelvoStyle::body(), false, "agentName"));
    std::vector<std::string> parts{status};
    if (agent.task) parts.push_back(*agent.task);
    if (auto name = platformName(agent.connectionId)) parts.push_back(*name);
    texts->addWidget(text(joined(parts), KelvoStyle::small(), true, "agentStatus", true));
    line->addLayout(texts, 1);
    auto* toggle = linkButton(L(paused ? "agents.resume" : "agents.pause"), true, "agentToggle");
    toggle->setProperty("agentRef", QString::fromStdString(agent.ref));
    QObject::connect(toggle, &QPushButton::clicked, [setPaused, ref = agent.ref, paused] {
      if (setPaused) setPaused(ref, !paused);
    });
    line->addWidget(toggle, 0, Qt::AlignTop);
    layout->addWidget(widget);
  };
  if (agents.holder) addRow(*agents.holder, L("agents.working"), false);
  for (std::size_t i = 0; i < agents.waiting.size(); ++i) {
    addRow(agents.waiting[i], L("agents.waiting", static_cast<std::int64_t>(i + 1)), false);
  }
  for (const auto& agent : agents.paused) addRow(agent, L("agents.paused"), true);
}

LiveAgentsSection* LiveAgentsSection::of(InterfaceServices& services) {
  AgentState& state = services.state;
  if (state.liveAgents().isEmpty()) return nullptr;
  return new LiveAgentsSection(
      state.liveAgents(),
      [&state](const std::optional<std::string>& id) -> std::optional<std::string> {
        if (!id) return std::nullopt;
        if (auto connection = state.connection(id)) return connection->platformName;
        return std::nullopt;
      },
      services.setAgentPaused);
}

MenuBarContent::MenuBarContent(InterfaceServices& services, QWidget* parent)
    : QWidget(parent), services_(services) {
  setObjectName(QStringLiteral("menuBarContent"));
  if (services_.permissions) permissions_ = services_.permissions();
  setFixedWidth(320);
  auto* layout = column(16);
  layout->setContentsMargins(16, 16, 16, 16);
  setLayout(layout);
  top_ = column(16);
  layout->addLayout(top_);
  layout->addWidget(new RecentActivity(
      services_.state,
      [this] {
        if (services_.openWindow) services_.openWindow("main");
      },
      services_.now));
  bottom_ = column(16);
  layout->addLayout(bottom_);
  // Many changes arrive in one turn of the loop (the working flag with a connection's name): one
  // rebuild for all of them. A hidden panel is rebuilt as it is shown.
  const auto later = [this] {
    if (refreshPending_ || !isVisible()) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] { refresh(); });
  };
  auto& signals = services_.state.signals();
  observing_.emplace_back(signals.connections.connect([later](const auto&) { later(); }));
  observing_.emplace_back(signals.paused.connect([later](bool) { later(); }));
  observing_.emplace_back(signals.availability.connect([later](Availability) { later(); }));
  observing_.emplace_back(signals.keepAwakeWhileWorking.connect([later](bool) { later(); }));
  observing_.emplace_back(signals.isAgentWorking.connect([later](bool) { later(); }));
  observing_.emplace_back(signals.liveAgents.connect([later](const auto&) { later(); }));
  observing_.emplace_back(signals.gateway.connect([later](const auto&) { later(); }));
  observing_.emplace_back(services_.recording.changed.connect(later));
  build();
}

MenuBarContent::~MenuBarContent() = default;

void MenuBarContent::prepareToShow() {
  if (isVisible()) return;
  if (services_.permissions) permissions_ = services_.permissions();
  refresh();
  prepared_ = true;
}

void MenuBarContent::showEvent(QShowEvent* event) {
  if (!prepared_) {
    if (services_.permissions) permissions_ = services_.permissions();
    refresh();
  }
  prepared_ = false;
  QWidget::showEvent(event);
}

void MenuBarContent::refresh() {
  refreshPending_ = false;
  clear(top_);
  clear(bottom_);
  build();
}

void MenuBarContent::build() {
  AgentState& state = services_.state;
  const AgentStatus status = AgentStatus::current(state, permissions_);

  auto* header = new StatusHeader(true);
  header->setStatus(status);
  top_->addWidget(header);

  if (const auto actionTitle = status.actionTitle()) {
    auto* button = primaryButton({}, true, "statusAction");
    auto* inside = row(8);
    inside->setContentsMargins(0, 0, 0, 0);
    button->setLayout(inside);
    const QColor ink = KelvoStyle::buttonText(KelvoStyle::currentScheme());
    if (status.showsPauseShortcut()) {
      inside->addWidget(symbol(state.paused() ? "play.fill" : "pause.fill", 13, ink));
    }
    auto* title = text(*actionTitle, KelvoStyle::bodyMedium(), false, "statusActionTitle");
    title->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
    inside->addWidget(title);
    inside->addStretch(1);
    if (status.showsPauseShortcut()) {
      auto* hint = text(L("main.pauseShortcut"), KelvoStyle::small(), false, "pauseShortcut");
      QColor dim = ink;
      dim.setAlphaF(0.8f);
      hint->setStyleSheet(QStringLiteral("color: %1;").arg(dim.name(QColor::HexArgb)));
      inside->addWidget(hint);
    }
    button->setMinimumHeight(inside->sizeHint().height() + 16);
    QObject::connect(button, &QPushButton::clicked, [this] {
      // The status of the moment of the press, not the one drawn.
      StatusActions::perform(AgentStatus::current(services_.state, permissions_).action, services_);
    });
    top_->addWidget(button);
  }

  if (services_.recording.isRecording()) {
    top_->addWidget(text(L("menu.recording.active"), KelvoStyle::small(), false, "recordingNote"));
  }

  if (auto* agents = LiveAgentsSection::of(services_)) top_->addWidget(agents);

  bottom_->addWidget(switchRow(L("menu.keepAwake"), "keepAwake", state.keepAwakeWhileWorking(),
                               [&state](bool on) { state.setKeepAwakeWhileWorking(on); }));

  auto* bottom = row(8);
  auto* open = secondaryButton(L("menu.open"), true, "openMain");
  QObject::connect(open, &QPushButton::clicked, [this] {
    if (services_.openWindow) services_.openWindow("main");
  });
  bottom->addWidget(open, 1);
  auto* quit = new QPushButton(qt(L("menu.quit")));
  quit->setObjectName(QStringLiteral("quit"));
  quit->setFlat(true);
  quit->setFont(KelvoStyle::body());
  quit->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 8px; color: %1; }")
                          .arg(secondaryColor().name(QColor::HexArgb)));
  QObject::connect(quit, &QPushButton::clicked, [this] {
    if (services_.quit) services_.quit();
  });
  bottom->addWidget(quit);
  bottom_->addLayout(bottom);
}

}  // namespace kelvo
