#include "ui/main_window_panels.hpp"

#include <QCollator>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/agent_state.hpp"
#include "app/queue_coordinator.hpp"
#include "platform/localization.hpp"
#include "ui/interface_services.hpp"
#include "ui/kelvo_style.hpp"
#include "ui/recording_controls.hpp"
#include "ui/status_views.hpp"
#include "ui/view_kit.hpp"

namespace kelvo {

using namespace ViewKit;

ActivityPanel::ActivityPanel(AgentState& state,
                             std::function<std::chrono::system_clock::time_point()> now,
                             QWidget* parent)
    : QWidget(parent), state_(state), now_(std::move(now)) {
  setObjectName(QStringLiteral("activityPanel"));
  auto* layout = column(8);
  setLayout(layout);
  auto* title = row(8);
  title->addWidget(text(L("main.activity"), KelvoStyle::bodyMedium()));
  title->addStretch(1);
  auto* chipHost = new QWidget;
  chips_ = column(0);
  chipHost->setLayout(chips_);
  title->addWidget(chipHost);
  layout->addLayout(title);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* listHost = new QWidget;
  list_ = column(0);
  list_->setAlignment(Qt::AlignTop);
  listHost->setLayout(list_);
  scroll->setWidget(listHost);
  layout->addWidget(scroll, 1);
  refresh();
}

void ActivityPanel::setFilter(ActivityFilter filter) {
  filter_ = filter;
  refresh();
}

void ActivityPanel::toggle(const std::string& id) {
  if (expanded_ == id) {
    expanded_.reset();
  } else {
    expanded_ = id;
  }
  refresh();
}

void ActivityPanel::refresh() {
  clear(chips_);
  auto* chipRow = new QWidget;
  auto* chipLayout = row(4);
  chipRow->setLayout(chipLayout);
  for (auto filter : kActivityFilters) {
    auto* chip = new QPushButton(qt(title(filter)));
    chip->setObjectName(QStringLiteral("chip"));
    styleFilterChip(*chip, filter == filter_);
    QObject::connect(chip, &QPushButton::clicked, [this, filter] { setFilter(filter); });
    chipLayout->addWidget(chip);
  }
  chips_->addWidget(chipRow);

  clear(list_);
  std::vector<ActivityEntry> entries;
  for (const auto& entry : state_.activity()) {
    if (matches(filter_, entry)) entries.push_back(entry);
  }
  if (entries.empty()) {
    list_->addSpacing(16);
    list_->addWidget(text(L("activity.empty"), KelvoStyle::body(), false, "activityEmpty"));
    list_->addSpacing(4);
    list_->addWidget(
        text(L("main.empty.hint"), KelvoStyle::small(), true, "activityEmptyHint", true));
    return;
  }
  for (const auto& day : ActivityPresentation::days(entries, now_())) {
    auto* heading = text(day.title, KelvoStyle::small(), true, "dayTitle");
    heading->setContentsMargins(0, 12, 0, 4);
    list_->addWidget(heading);
    for (const auto& entry : day.entries) {
      list_->addWidget(new ActivityRow(entry, false, expanded_ == entry.id,
                                       [this, id = entry.id] { toggle(id); }));
      list_->addWidget(divider());
    }
  }
}

std::vector<GrantedConnection> sortedConnections(const AgentState& state) {
  std::vector<GrantedConnection> out;
  for (const auto& [id, connection] : state.connections()) out.push_back(connection);
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
    return collator.compare(qt(a.platformName), qt(b.platformName)) < 0;
  });
  return out;
}

SidePanel::SidePanel(InterfaceServices& services, QWidget* parent)
    : QWidget(parent), services_(services) {
  setObjectName(QStringLiteral("sidePanel"));
  if (services_.permissions) permissions_ = services_.permissions();
  layout_ = column(24);
  layout_->setAlignment(Qt::AlignTop);
  setLayout(layout_);
  refresh();
}

void SidePanel::setPermissions(const Permissions& permissions) {
  if (permissions == permissions_) return;
  permissions_ = permissions;
  refresh();
}

void SidePanel::refresh() {
  clear(layout_);
  auto* connections = new QWidget;
  auto* connectionsLayout = column(8);
  connections->setLayout(connectionsLayout);
  buildConnections(connectionsLayout);
  layout_->addWidget(connections);
  auto* thisComputer = new QWidget;
  auto* thisLayout = column(12);
  thisComputer->setLayout(thisLayout);
  buildThisComputer(thisLayout);
  layout_->addWidget(thisComputer);
}

namespace {

// The stored consent: true only for a connection still granted whose owner allowed sharing.
bool sharesRecordings(AgentState& state, const std::string& connectionId) {
  const auto connection = state.connection(connectionId);
  return connection && connection->shareRecordings.value_or(false);
}

}  // namespace

void SidePanel::buildConnections(QVBoxLayout* layout) {
  layout->addWidget(text(L("main.connections"), KelvoStyle::bodyMedium()));
  const auto connections = sortedConnections(services_.state);
  if (connections.empty()) {
    layout->addWidget(
        text(L("main.connections.empty"), KelvoStyle::small(), true, "connectionsEmpty", true));
  }
  const bool sharing = services_.recording.mode() == RecordingMode::share;
  for (const auto& connection : connections) {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("connectionCard"));
    card->setProperty("connectionId", qt(connection.id));
    const QColor line = KelvoStyle::line(KelvoStyle::currentScheme());
    card->setStyleSheet(
        QStringLiteral("QFrame#connectionCard { border: 1px solid rgba(%1,%2,%3,%4);"
                       " border-radius: %5px; }")
            .arg(line.red())
            .arg(line.green())
            .arg(line.blue())
            .arg(line.alphaF(), 0, 'f', 3)
            .arg(KelvoStyle::radiusCard));
    auto* cardLayout = column(4);
    cardLayout->setContentsMargins(12, 12, 12, 12);
    card->setLayout(cardLayout);
    auto* top = row(8);
    auto* name = text(connection.platformName, KelvoStyle::bodyMedium(), false, "platformName");
    name->setMinimumWidth(20);
    top->addWidget(name, 1);
    auto* manage = new QToolButton;
    manage->setObjectName(QStringLiteral("manage"));
    manage->setText(qt(L("main.manage")));
    manage->setFont(KelvoStyle::body());
    manage->setAutoRaise(true);
    manage->setPopupMode(QToolButton::InstantPopup);
    manage->setToolButtonStyle(Qt::ToolButtonTextOnly);
    manage->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; } "
                                         "QToolButton::menu-indicator { image: none; width: 0; }")
                              .arg(KelvoStyle::accent().name()));
    auto* menu = new QMenu(manage);
    menu->setObjectName(QStringLiteral("manageMenu"));
    for (auto scope : connection.scopes) menu->addAction(qt(title(scope)))->setEnabled(false);
    const bool hasRecord = std::find(connection.scopes.begin(), connection.scopes.end(),
                                     AgentScope::record) != connection.scopes.end();
    if (sharing && hasRecord) {
      menu->addSeparator();
      auto* share = menu->addAction(qt(L("menu.recording.shareWith")));
      share->setObjectName(QStringLiteral("share"));
      share->setCheckable(true);
      share->setChecked(sharesRecordings(services_.state, connection.id));
      // The switch shows the stored consent, never its own toggle: a click only starts the
      // consent task, and the switch is read again when that task has ended.
      QObject::connect(
          share, &QAction::triggered,
          [this, &state = services_.state, id = connection.id, item = QPointer(share)](bool on) {
            item->setChecked(sharesRecordings(state, id));
            if (!services_.shareRecordings) return;
            services_.shareRecordings(id, on, [&state, id, item] {
              if (item) item->setChecked(sharesRecordings(state, id));
            });
          });
    }
    menu->addSeparator();
    auto* disconnect = menu->addAction(qt(L("menu.disconnect")));
    disconnect->setObjectName(QStringLiteral("disconnect"));
    QObject::connect(disconnect, &QAction::triggered,
                     [this, id = connection.id] { services_.state.revoke(id); });
    manage->setMenu(menu);
    top->addWidget(manage);
    cardLayout->addLayout(top);
    cardLayout->addWidget(
        text(shortList(connection.scopes), KelvoStyle::small(), true, "scopes", true));
    layout->addWidget(card);
  }
  auto* add = linkButton(L(connections.empty() ? "status.action.connect" : "main.connections.add"),
                         false, "addConnection");
  QObject::connect(add, &QPushButton::clicked, [this] {
    if (services_.openUrl) services_.openUrl(services_.consoleURL);
  });
  layout->addWidget(add, 0, Qt::AlignLeft);
}

namespace {

QWidget* permissionRow(const std::string& titleKey, bool granted, std::function<void()> ask) {
  auto* widget = new QWidget;
  widget->setObjectName(QStringLiteral("permissionRow"));
  widget->setProperty("granted", granted);
  auto* layout = row(8);
  widget->setLayout(layout);
  if (!granted) layout->addWidget(symbol("exclamationmark.circle", 13, primaryColor()));
  layout->addWidget(text(L(titleKey), granted ? KelvoStyle::body() : KelvoStyle::bodyMedium(),
                         false, "permissionTitle"));
  layout->addStretch(1);
  if (granted) {
    layout->addWidget(symbol("checkmark", 11, KelvoStyle::accent()));
    auto* allowed = text(L("main.allowed"), KelvoStyle::small(), false, "allowed");
    allowed->setStyleSheet(QStringLiteral("color: %1;").arg(KelvoStyle::accent().name()));
    layout->addWidget(allowed);
  } else if (ask) {
    // Only where this desktop has something to switch on.
    auto* link = linkButton(L("onboarding.openSettings"), true, "askPermission");
    QObject::connect(link, &QPushButton::clicked, std::move(ask));
    layout->addWidget(link);
  }
  return widget;
}

// A titled pop-up of options; choosing one calls `choose` with its index.
QWidget* picker(const std::string& titleKey, const char* name,
                const std::vector<std::string>& options, int selected,
                std::function<void(int)> choose) {
  auto* widget = new QWidget;
  auto* layout = column(4);
  widget->setLayout(layout);
  layout->addWidget(text(L(titleKey), KelvoStyle::body(), false, nullptr, true));
  auto* combo = new QComboBox;
  combo->setObjectName(QString::fromLatin1(name));
  for (const auto& option : options) combo->addItem(qt(option));
  combo->setCurrentIndex(selected);
  QObject::connect(combo, &QComboBox::activated, std::move(choose));
  layout->addWidget(combo);
  return widget;
}

}  // namespace

void SidePanel::buildThisComputer(QVBoxLayout* layout) {
  AgentState& state = services_.state;
  RecordingControls& recording = services_.recording;
  layout->addWidget(text(L("main.thisMac"), KelvoStyle::bodyMedium()));
  // The display is readable by every client of it: nothing to switch on for screen capture.
  layout->addWidget(
      permissionRow("permission.screenRecording", permissions_.screenRecording, nullptr));
  layout->addWidget(permissionRow("permission.accessibility", permissions_.accessibility,
                                  services_.requestAccessibility));
  layout->addWidget(divider());
  layout->addWidget(switchRow(L("menu.keepAwake"), "keepAwake", state.keepAwakeWhileWorking(),
                              [&state](bool on) { state.setKeepAwakeWhileWorking(on); }));
  layout->addWidget(switchRow(L("settings.agentCursor"), "agentCursor", state.showAgentCursor(),
                              [&state](bool on) { state.setShowAgentCursor(on); }));

  std::vector<std::string> modes;
  int modeIndex = 0;
  for (std::size_t i = 0; i < RecordingControls::kModes.size(); ++i) {
    modes.push_back(recordingModeTitle(RecordingControls::kModes[i]));
    if (RecordingControls::kModes[i] == recording.mode()) modeIndex = static_cast<int>(i);
  }
  layout->addWidget(
      picker("menu.recording", "recordingMode", modes, modeIndex,
             [&recording](int index) { recording.setMode(RecordingControls::kModes.at(index)); }));
  if (recording.mode() != RecordingMode::off) {
    const auto& choices = RecordingSettings::kRetentionChoices;
    std::vector<std::string> days;
    int dayIndex = 0;
    for (std::size_t i = 0; i < choices.size(); ++i) {
      days.push_back(choices[i] == 1 ? L("menu.recording.oneDay")
                                     : L("menu.recording.days", choices[i]));
      if (choices[i] == recording.retentionDays()) dayIndex = static_cast<int>(i);
    }
    layout->addWidget(picker(
        "menu.recording.keep", "retention", days, dayIndex,
        [&recording, choices](int index) { recording.setRetentionDays(choices.at(index)); }));
    auto* show = linkButton(L("menu.recording.show"), false, "showRecordings");
    QObject::connect(show, &QPushButton::clicked, [&recording] { recording.showRecordings(); });
    layout->addWidget(show, 0, Qt::AlignLeft);
  }
  if (QueueCoordinator* queue = services_.queue) {
    std::vector<std::string> policies;
    int policyIndex = 0;
    for (std::size_t i = 0; i < kQueuePolicyAllCases.size(); ++i) {
      policies.push_back(title(kQueuePolicyAllCases[i]));
      if (kQueuePolicyAllCases[i] == queue->policy()) policyIndex = static_cast<int>(i);
    }
    layout->addWidget(
        picker("menu.queuePolicy", "queuePolicy", policies, policyIndex,
               [queue](int index) { queue->setPolicy(kQueuePolicyAllCases.at(index)); }));
  }
}

}  // namespace kelvo
