#include "ui/main_window_panels.hpp"

#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/agent_state.hpp"
#include "app/queue_coordinator.hpp"
#include "platform/localization.hpp"
#include "ui/activity_list_model.hpp"
#include "ui/activity_row_delegate.hpp"
#include "ui/answer_hold.hpp"
#include "ui/column_combo_box.hpp"
#include "ui/interface_services.hpp"
#include "ui/kelvo_style.hpp"
#include "ui/owner_focus_gate.hpp"
#include "ui/recording_controls.hpp"
#include "ui/status_views.hpp"
#include "ui/view_kit.hpp"

namespace kelvo {

using namespace ViewKit;

ActivityPanel::ActivityPanel(AgentState& state,
                             std::function<std::chrono::system_clock::time_point()> now,
                             QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("activityPanel"));
  auto* layout = column(8);
  setLayout(layout);
  auto* heading = row(8);
  heading->addWidget(text(L("main.activity"), KelvoStyle::bodyMedium()));
  heading->addStretch(1);
  auto* chipRow = row(4);
  for (auto filter : kActivityFilters) {
    auto* chip = new QPushButton(qt(title(filter)));
    chip->setObjectName(QStringLiteral("chip"));
    QObject::connect(chip, &QPushButton::clicked, [this, filter] { setFilter(filter); });
    chipRow->addWidget(chip);
    chips_.emplace_back(filter, chip);
  }
  heading->addLayout(chipRow);
  layout->addLayout(heading);

  empty_ = new QWidget;
  auto* emptyLayout = column(4);
  emptyLayout->setContentsMargins(0, 16, 0, 0);
  emptyLayout->setAlignment(Qt::AlignTop);
  empty_->setLayout(emptyLayout);
  emptyLayout->addWidget(text(L("activity.empty"), KelvoStyle::body(), false, "activityEmpty"));
  emptyLayout->addWidget(
      text(L("main.empty.hint"), KelvoStyle::small(), true, "activityEmptyHint", true));
  layout->addWidget(empty_, 1);

  model_ = new ActivityListModel(state, std::nullopt, this);
  list_ = activityListView("activityList");
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setResizeMode(QListView::Adjust);
  list_->setMouseTracking(true);
  // Opaque, in the window's own colour: a new entry repaints the rows without the window
  // behind them.
  list_->viewport()->setBackgroundRole(QPalette::Window);
  list_->viewport()->setAutoFillBackground(true);
  delegate_ = new ActivityRowDelegate(*model_, *list_, false, std::move(now),
                                      [this](const std::string& id) { toggle(id); });
  list_->setItemDelegate(delegate_);
  list_->setModel(model_);
  // A hand over the rows that open.
  QObject::connect(list_, &QAbstractItemView::entered, [this](const QModelIndex& index) {
    list_->viewport()->setCursor(delegate_->canExpand(index) ? Qt::PointingHandCursor
                                                             : Qt::ArrowCursor);
  });
  layout->addWidget(list_, 1);

  // After the view's own handling of each change: a reset closed the expanded row's widget.
  QObject::connect(model_, &QAbstractItemModel::modelReset, this, [this] { openExpanded(); });
  model_->onRowCountChanged(this, [this] { showListOrEmpty(); });
  styleChips();
  showListOrEmpty();
}

ActivityPanel::~ActivityPanel() = default;

ActivityFilter ActivityPanel::filter() const {
  return model_->filter();
}

const std::optional<std::string>& ActivityPanel::expanded() const {
  return model_->expanded();
}

void ActivityPanel::styleChips() {
  for (auto& [filter, chip] : chips_) styleFilterChip(*chip, filter == model_->filter());
}

void ActivityPanel::showListOrEmpty() {
  const bool empty = model_->rowCount() == 0;
  empty_->setVisible(empty);
  list_->setVisible(!empty);
}

void ActivityPanel::setFilter(ActivityFilter filter) {
  model_->setFilter(filter);
  styleChips();
}

void ActivityPanel::toggle(const std::string& id) {
  if (const auto& open = model_->expanded()) {
    if (const auto row = model_->rowOf(*open)) list_->closePersistentEditor(model_->index(*row));
  }
  model_->setExpanded(model_->expanded() == id ? std::nullopt : std::optional(id));
  openExpanded();
}

void ActivityPanel::openExpanded() {
  if (const auto& open = model_->expanded()) {
    if (const auto row = model_->rowOf(*open)) {
      const QModelIndex index = model_->index(*row);
      if (delegate_->canExpand(index)) list_->openPersistentEditor(index);
    }
  }
  // The rows are laid out again (once shown) for the expanded row's height.
  if (model_->rowCount() > 0) Q_EMIT delegate_->sizeHintChanged(model_->index(0));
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
  auto* layout = column(24);
  layout->setAlignment(Qt::AlignTop);
  // Scrolled to its end, the last control clear of the column's edge.
  layout->setContentsMargins(0, 0, 0, 12);
  setLayout(layout);
  auto* connections = new QWidget;
  connections_ = column(8);
  connections->setLayout(connections_);
  connections_->addWidget(text(L("main.connections"), KelvoStyle::bodyMedium()));
  connectionsEmpty_ =
      text(L("main.connections.empty"), KelvoStyle::small(), true, "connectionsEmpty", true);
  connections_->addWidget(connectionsEmpty_);
  addConnection_ = linkButton({}, false, "addConnection");
  QObject::connect(addConnection_, &QPushButton::clicked, [this] {
    if (services_.openUrl) services_.openUrl(services_.consoleURL);
  });
  connections_->addWidget(addConnection_, 0, Qt::AlignLeft);
  layout->addWidget(connections);
  auto* thisComputer = new QWidget;
  auto* thisComputerLayout = column(12);
  thisComputer->setLayout(thisComputerLayout);
  buildThisComputer(*thisComputerLayout);
  layout->addWidget(thisComputer);
  refresh();
}

void SidePanel::setPermissions(const Permissions& permissions) {
  if (permissions == permissions_) return;
  permissions_ = permissions;
  refresh();
}

void SidePanel::showEvent(QShowEvent* event) {
  // In its window by now: the hold is the window's.
  holdGrants();
  if (stale_) refresh();
  QWidget::showEvent(event);
}

void SidePanel::refresh() {
  // Built once at first, then only while shown.
  if (built_ && !isVisible()) {
    stale_ = true;
    return;
  }
  built_ = true;
  stale_ = false;
  updateConnections();
  updateThisComputer();
}

namespace {

// The stored consent: true only for a connection still granted whose owner allowed sharing.
bool sharesRecordings(AgentState& state, const std::string& connectionId) {
  const auto connection = state.connection(connectionId);
  return connection && connection->shareRecordings.value_or(false);
}

}  // namespace

void SidePanel::updateConnections() {
  const auto connections = sortedConnections(services_.state);
  const bool sharing = services_.recording.mode() == RecordingMode::share;
  std::map<std::string, Card> kept;
  for (const auto& connection : connections) {
    auto found = cards_.find(connection.id);
    if (found != cards_.end() && found->second.connection == connection &&
        found->second.sharing == sharing) {
      kept.insert(cards_.extract(found));
      continue;
    }
    kept.emplace(connection.id, Card{connection, sharing, connectionCard(connection, sharing)});
  }
  // Cards of connections gone, or built again above.
  for (auto& [id, card] : cards_) discard(*connections_, card.widget);
  cards_ = std::move(kept);
  // In sorted order between the title and the link, and so for the keyboard.
  std::vector<QWidget*> order;
  for (const auto& connection : connections) order.push_back(cards_.at(connection.id).widget);
  placeInOrder(*connections_, order, 1);
  QWidget* previous = nullptr;
  for (QWidget* card : order) {
    auto* manage = card->findChild<QWidget*>(QStringLiteral("manage"));
    if (previous) QWidget::setTabOrder(previous, manage);
    previous = manage;
  }
  connectionsEmpty_->setVisible(connections.empty());
  addConnection_->setText(
      qt(L(connections.empty() ? "status.action.connect" : "main.connections.add")));
}

QWidget* SidePanel::connectionCard(const GrantedConnection& connection, bool sharing) {
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("connectionCard"));
  card->setProperty("connectionId", qt(connection.id));
  const QColor line = KelvoStyle::line(KelvoStyle::currentScheme());
  card->setStyleSheet(QStringLiteral("QFrame#connectionCard { border: 1px solid rgba(%1,%2,%3,%4);"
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
                            .arg(KelvoStyle::textColor(KelvoStyle::on(KelvoStyle::Ink::link,
                                                                      KelvoStyle::Ground::window))
                                     .name()));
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
  return card;
}

// A permission's row: the title, then the allowed mark, or a link that asks for the permission
// where this desktop has something to switch on. It changes in place.
class SidePanel::PermissionRow final : public QWidget {
 public:
  PermissionRow(const std::string& titleKey, std::function<void()> ask) {
    setObjectName(QStringLiteral("permissionRow"));
    auto* layout = row(8);
    setLayout(layout);
    warning_ = symbol("exclamationmark.circle", 13, primaryColor());
    layout->addWidget(warning_);
    title_ = text(L(titleKey), KelvoStyle::body(), false, "permissionTitle");
    layout->addWidget(title_);
    layout->addStretch(1);
    check_ = symbol("checkmark", 11, KelvoStyle::accent());
    layout->addWidget(check_);
    allowed_ = text(L("main.allowed"), KelvoStyle::small(), false, "allowed");
    allowed_->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(KelvoStyle::textColor(
                     KelvoStyle::on(KelvoStyle::Ink::link, KelvoStyle::Ground::window))
                     .name()));
    layout->addWidget(allowed_);
    if (ask) {
      link_ = linkButton(L("onboarding.openSettings"), true, "askPermission");
      QObject::connect(link_, &QPushButton::clicked, std::move(ask));
      layout->addWidget(link_);
    }
  }

  void setGranted(bool granted) {
    setProperty("granted", granted);
    warning_->setVisible(!granted);
    title_->setFont(granted ? KelvoStyle::body() : KelvoStyle::bodyMedium());
    check_->setVisible(granted);
    allowed_->setVisible(granted);
    if (link_ != nullptr) link_->setVisible(!granted);
  }

 private:
  QLabel* warning_;
  QLabel* title_;
  QLabel* check_;
  QLabel* allowed_;
  QPushButton* link_ = nullptr;
};

namespace {

// A titled pop-up of options; choosing one calls `choose` with its index.
QComboBox* picker(QVBoxLayout& layout, const std::string& titleKey, const char* name,
                  const std::vector<std::string>& options, std::function<void(int)> choose) {
  auto* widget = new QWidget;
  auto* column = ViewKit::column(4);
  widget->setLayout(column);
  column->addWidget(text(L(titleKey), KelvoStyle::body(), false, nullptr, true));
  auto* combo = new ColumnComboBox;
  combo->setObjectName(QString::fromLatin1(name));
  for (const auto& option : options) combo->addItem(qt(option));
  if (choose) QObject::connect(combo, &QComboBox::activated, std::move(choose));
  column->addWidget(combo);
  layout.addWidget(widget);
  return combo;
}

// Shows `value` in `box` without it telling of a change.
void setQuietly(QCheckBox& box, bool value) {
  const QSignalBlocker quiet(box);
  box.setChecked(value);
}

// The option showing `value`; the first where it is none of them.
template <class Value, std::size_t N>
int indexOf(const std::array<Value, N>& values, Value value) {
  const auto found = std::find(values.begin(), values.end(), value);
  return found == values.end() ? 0 : static_cast<int>(found - values.begin());
}

}  // namespace

void SidePanel::buildThisComputer(QVBoxLayout& layout) {
  AgentState& state = services_.state;
  RecordingControls& recording = services_.recording;
  layout.addWidget(text(L("main.thisMac"), KelvoStyle::bodyMedium()));
  // The display is readable by every client of it: nothing to switch on for screen capture.
  screenRecording_ = new PermissionRow("permission.screenRecording", nullptr);
  layout.addWidget(screenRecording_);
  accessibility_ = new PermissionRow("permission.accessibility", services_.requestAccessibility);
  layout.addWidget(accessibility_);
  layout.addWidget(divider());
  auto* keepAwake = switchRow(L("menu.keepAwake"), "keepAwake", false,
                              [&state](bool on) { state.setKeepAwakeWhileWorking(on); });
  keepAwake_ = keepAwake->findChild<QCheckBox*>();
  layout.addWidget(keepAwake);
  auto* agentCursor = switchRow(L("settings.agentCursor"), "agentCursor", false,
                                [&state](bool on) { state.setShowAgentCursor(on); });
  agentCursor_ = agentCursor->findChild<QCheckBox*>();
  layout.addWidget(agentCursor);

  std::vector<std::string> modes;
  for (auto mode : RecordingControls::kModes) modes.push_back(recordingModeTitle(mode));
  recordingMode_ =
      picker(layout, "menu.recording", "recordingMode", modes,
             [&recording](int index) { recording.setMode(RecordingControls::kModes.at(index)); });
  // Sharing goes only to connections that hold the record scope: without one, nothing leaves.
  staysLocal_ = text(L("main.recording.staysLocal"), KelvoStyle::small(), true, "staysLocal", true);
  layout.addWidget(staysLocal_);
  // Shown while recording is on.
  retentionSection_ = new QWidget;
  auto* retention = column(12);
  retentionSection_->setLayout(retention);
  const auto& choices = RecordingSettings::kRetentionChoices;
  std::vector<std::string> days;
  for (int choice : choices) {
    days.push_back(choice == 1 ? L("menu.recording.oneDay") : L("menu.recording.days", choice));
  }
  retention_ =
      picker(*retention, "menu.recording.keep", "retention", days,
             [&recording, choices](int index) { recording.setRetentionDays(choices.at(index)); });
  auto* show = linkButton(L("menu.recording.show"), false, "showRecordings");
  QObject::connect(show, &QPushButton::clicked, [&recording] { recording.showRecordings(); });
  retention->addWidget(show, 0, Qt::AlignLeft);
  layout.addWidget(retentionSection_);
  if (QueueCoordinator* queue = services_.queue) {
    std::vector<std::string> policies;
    for (auto policy : kQueuePolicyAllCases) policies.push_back(title(policy));
    queuePolicy_ = picker(layout, "menu.queuePolicy", "queuePolicy", policies, {});
    // Running queued commands unasked grants, by whatever path it is chosen (the list, keys, the
    // wheel, a screen reader), and only under the window's hold; the other choices act at once.
    // Refused, the pop-up shows the policy in force again.
    QObject::connect(queuePolicy_, &QComboBox::currentIndexChanged, this, [this, queue](int index) {
      if (index < 0 || static_cast<std::size_t>(index) >= kQueuePolicyAllCases.size()) return;
      const QueuePolicy chosen = kQueuePolicyAllCases.at(static_cast<std::size_t>(index));
      if (chosen == queue->policy()) return;
      auto* combo = static_cast<ColumnComboBox*>(queuePolicy_);
      if (chosen == QueuePolicy::auto_ && hold_ != nullptr && !combo->choosingFromList() &&
          !hold_->admits(*combo)) {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(indexOf(kQueuePolicyAllCases, queue->policy()));
        return;
      }
      queue->setPolicy(chosen);
    });
  }
}

void SidePanel::holdGrants() {
  if (hold_ != nullptr || queuePolicy_ == nullptr || services_.workspace == nullptr ||
      services_.monotonic == nullptr) {
    return;
  }
  QWidget& window = *this->window();
  hold_ = &AnswerHold::of(window, *services_.workspace, *services_.monotonic);
  OwnerFocusGate::of(window, *hold_, OwnerFocusGate::Keys::granting);
  hold_->guard(*queuePolicy_);
  // What the owner decides on by it is the choice and its title: a window over the activity list
  // or another part of the column hides nothing of it.
  AnswerHold::setSection(*queuePolicy_, {queuePolicy_->parentWidget()});
  auto* combo = static_cast<ColumnComboBox*>(queuePolicy_);
  combo->setMayOpen([this, combo] { return hold_->admits(*combo); });
}

void SidePanel::updateThisComputer() {
  const AgentState& state = services_.state;
  const RecordingControls& recording = services_.recording;
  screenRecording_->setGranted(permissions_.screenRecording);
  accessibility_->setGranted(permissions_.accessibility);
  setQuietly(*keepAwake_, state.keepAwakeWhileWorking());
  setQuietly(*agentCursor_, state.showAgentCursor());
  recordingMode_->setCurrentIndex(indexOf(RecordingControls::kModes, recording.mode()));
  retentionSection_->setVisible(recording.mode() != RecordingMode::off);
  const auto& connections = state.connections();
  const bool mayRecord = std::any_of(connections.begin(), connections.end(), [](const auto& entry) {
    const auto& scopes = entry.second.scopes;
    return std::find(scopes.begin(), scopes.end(), AgentScope::record) != scopes.end();
  });
  staysLocal_->setVisible(recording.mode() == RecordingMode::share && !mayRecord);
  retention_->setCurrentIndex(
      indexOf(RecordingSettings::kRetentionChoices, recording.retentionDays()));
  if (queuePolicy_ != nullptr) {
    queuePolicy_->setCurrentIndex(indexOf(kQueuePolicyAllCases, services_.queue->policy()));
  }
}

}  // namespace kelvo
