#include "ui/menu_bar_content.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/agent_state.hpp"
#include "app/agent_status.hpp"
#include "platform/localization.hpp"
#include "ui/answer_hold.hpp"
#include "ui/interface_services.hpp"
#include "ui/kelvo_style.hpp"
#include "ui/owner_focus_gate.hpp"
#include "ui/recent_activity.hpp"
#include "ui/recording_controls.hpp"
#include "ui/status_views.hpp"
#include "ui/view_kit.hpp"

namespace kelvo {

using namespace ViewKit;

namespace {

// The panel's width, its margins, and the width of its content between them.
constexpr int kPanelWidth = 320;
constexpr int kPanelMargin = 16;
constexpr int kContentWidth = kPanelWidth - 2 * kPanelMargin;
// Live agents the panel shows before the rest scroll.
constexpr int kVisibleAgents = 4;
// Between the rows' links and the scroll bar beside them.
constexpr int kScrollBarGap = 8;

// The ink of the status action's words and symbol, on its filled ground.
QColor actionInk() {
  using KelvoStyle::Ground, KelvoStyle::Ink;
  return KelvoStyle::textColor(KelvoStyle::on(Ink::onPrimary, Ground::primaryFill));
}

std::string joined(const std::vector<std::string>& parts) {
  const std::string separator = L("list.separator");
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
  return out;
}

// A scroll area exactly as tall as the first `rows` rows of its list for the width it has, or as
// the whole rows of them that fit in `most` where that is less.
class RowsScroll final : public QScrollArea {
 public:
  RowsScroll(QWidget* list, int rows) : rows_(rows) {
    setObjectName(QStringLiteral("agentsScroll"));
    setWidget(list);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    ViewKit::keepClearOfScrollBar(*this, kScrollBarGap);
  }
  void setMost(int most) {
    if (std::exchange(most_, most) == most) return;
    // Up to the window at once, so that sizes read next count with the new height.
    for (QWidget* widget = this; widget != nullptr && !widget->isWindow();
         widget = widget->parentWidget()) {
      widget->updateGeometry();
    }
  }
  QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), wanted()}; }
  QSize minimumSizeHint() const override {
    return {QScrollArea::minimumSizeHint().width(), wanted()};
  }
  int wanted() const { return heightWithin(most_); }
  // The height of the first rows that fit in `most`, whole; `most` where not even one does.
  int heightWithin(int most) const {
    const QLayout& layout = *widget()->layout();
    // Laid out: the rows' width, beside the scroll bar when they overflow.
    int width = widget()->sizeHint().width();
    if (testAttribute(Qt::WA_Resized)) {
      const QMargins margins = layout.contentsMargins();
      width = widget()->width() - margins.left() - margins.right();
    }
    int height = 0;
    for (int i = 0; i < std::min(rows_, layout.count()); ++i) {
      const QWidget* row = layout.itemAt(i)->widget();
      const int next =
          height + (i > 0 ? layout.spacing() : 0) +
          (row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height());
      if (next > most) return i == 0 ? most : height;
      height = next;
    }
    return height;
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    // Rows wrap their texts: another width, other heights.
    if (event->size().width() != event->oldSize().width()) updateGeometry();
  }

 private:
  int rows_;
  int most_ = QWIDGETSIZE_MAX;
};

}  // namespace

struct LiveAgentsSection::Row {
  QWidget* widget;
  QLabel* name;
  QLabel* status;
  QPushButton* toggle;
  std::string ref;
  bool paused = false;  // as drawn
};

// One row as the list asks for it.
struct LiveAgentsSection::Wanted {
  const ComputerAgent* agent;
  std::string status;
  bool paused;
};

LiveAgentsSection::LiveAgentsSection(PlatformName platformName, SetPaused setPaused,
                                     int visibleRows, QWidget* parent)
    : QWidget(parent), platformName_(std::move(platformName)), setPaused_(std::move(setPaused)) {
  setObjectName(QStringLiteral("liveAgents"));
  auto* layout = column(8);
  setLayout(layout);
  title_ = text(L("agents.title"), KelvoStyle::small(), true);
  layout->addWidget(title_);
  auto* list = new QWidget;
  list_ = column(8);
  list_->setAlignment(Qt::AlignTop);
  list->setLayout(list_);
  scroll_ = new RowsScroll(list, visibleRows);
  layout->addWidget(scroll_);
}

LiveAgentsSection::~LiveAgentsSection() = default;

LiveAgentsSection* LiveAgentsSection::of(InterfaceServices& services, int visibleRows) {
  AgentState& state = services.state;
  auto* section = new LiveAgentsSection(
      [&state](const std::optional<std::string>& id) -> std::optional<std::string> {
        if (!id) return std::nullopt;
        if (auto connection = state.connection(id)) return connection->platformName;
        return std::nullopt;
      },
      services.setAgentPaused, visibleRows);
  if (services.workspace != nullptr && services.monotonic != nullptr) {
    section->hold_ = [&services, section]() -> AnswerHold& {
      QWidget& window = *section->window();
      AnswerHold& hold = AnswerHold::of(window, *services.workspace, *services.monotonic);
      OwnerFocusGate::of(window, hold, OwnerFocusGate::Keys::granting);
      return hold;
    };
  }
  return section;
}

void LiveAgentsSection::setMostListHeight(int height) {
  static_cast<RowsScroll*>(scroll_)->setMost(std::max(0, height));
}

int LiveAgentsSection::listHeightWithin(int most) const {
  return static_cast<const RowsScroll*>(scroll_)->heightWithin(std::max(0, most));
}

int LiveAgentsSection::heightBesideList() const {
  return layout()->spacing() + title_->sizeHint().height();
}

void LiveAgentsSection::setAgents(const ComputerAgents& agents) {
  if (agents != agents_) {
    agents_ = agents;
    pending_.clear();
  }
  std::vector<std::pair<std::string, Wanted>> wanted;
  // Keyed by ref, and by its count so far should the service name one agent twice.
  std::map<std::string, int> seen;
  const auto want = [&](const ComputerAgent& agent, std::string status, bool paused) {
    const std::string key = agent.ref + '\0' + std::to_string(seen[agent.ref]++);
    wanted.emplace_back(key, Wanted{&agent, std::move(status), paused});
  };
  if (agents_.holder) want(*agents_.holder, L("agents.working"), false);
  for (std::size_t i = 0; i < agents_.waiting.size(); ++i) {
    want(agents_.waiting[i], L("agents.waiting", static_cast<std::int64_t>(i + 1)), false);
  }
  for (const auto& agent : agents_.paused) want(agent, L("agents.paused"), true);

  std::map<std::string, Row> kept;
  // Whether rows came, went or moved: texts set again size their rows by themselves.
  bool rowsChanged = false;
  for (const auto& [key, row] : wanted) {
    auto node = rows_.extract(key);
    if (node.empty()) {
      rowsChanged = true;
      auto* widget = new QWidget;
      widget->setObjectName(QStringLiteral("agentRow"));
      auto* line = ViewKit::row(8);
      widget->setLayout(line);
      auto* texts = column(4);
      auto* name = text({}, KelvoStyle::body(), false, "agentName");
      auto* status = text({}, KelvoStyle::small(), true, "agentStatus", true);
      texts->addWidget(name);
      texts->addWidget(status);
      line->addLayout(texts, 1);
      auto* toggle = linkButton({}, true, "agentToggle");
      toggle->setProperty("agentRef", qt(row.agent->ref));
      // What the owner decides on by it: its row, whatever is over the rest of the window.
      AnswerHold::setSection(*toggle, {widget});
      QObject::connect(toggle, &QPushButton::clicked, this, [this, key = key] { press(key); });
      line->addWidget(toggle, 0, Qt::AlignTop);
      kept.emplace(key, Row{widget, name, status, toggle, row.agent->ref});
    } else {
      kept.insert(std::move(node));
    }
    draw(kept.at(key), row);
  }
  // Rows of agents gone.
  for (auto& [key, row] : rows_) {
    discard(*list_, row.widget);
    rowsChanged = true;
  }
  rows_ = std::move(kept);
  // In the list's order.
  std::vector<QWidget*> order;
  for (const auto& [key, row] : wanted) order.push_back(rows_.at(key).widget);
  if (placeInOrder(*list_, order)) rowsChanged = true;
  if (!rowsChanged) return;
  // The keyboard goes through the rows as they read, right after the list: rows made later would
  // otherwise come last, after everything below the list.
  QWidget* previous = scroll_;
  for (const auto& [key, row] : wanted) {
    QWidget::setTabOrder(previous, rows_.at(key).toggle);
    previous = rows_.at(key).toggle;
  }
  showAdded(*list_->parentWidget());
  scroll_->updateGeometry();
}

void LiveAgentsSection::draw(Row& row, const Wanted& wanted) {
  const ComputerAgent& agent = *wanted.agent;
  row.paused = wanted.paused;
  const bool pending = pending_.contains(agent.ref);
  std::vector<std::string> parts{pending ? L(wanted.paused ? "agents.resuming" : "agents.pausing")
                                         : wanted.status};
  if (agent.task) parts.push_back(*agent.task);
  if (auto name = platformName_(agent.connectionId)) parts.push_back(*name);
  const auto set = [](QLabel& label, const std::string& value) {
    const QString text = qt(value);
    if (label.text() != text) label.setText(text);
  };
  set(*row.name, agent.name);
  set(*row.status, joined(parts));
  // What a press gives back is what the owner reads of the row: whose row it is, the name and the
  // line under it. A change of any of them (the service renamed the agent under the pointer)
  // starts its Resume's hold again.
  const QString meaning =
      qt(agent.ref) + QLatin1Char('\n') + row.name->text() + QLatin1Char('\n') + row.status->text();
  if (row.toggle->property(AnswerHold::kMeaning).toString() != meaning) {
    row.toggle->setProperty(AnswerHold::kMeaning, meaning);
  }
  const QString title = qt(L(wanted.paused ? "agents.resume" : "agents.pause"));
  if (row.toggle->text() != title) row.toggle->setText(title);
  row.toggle->setEnabled(!pending);
  // Its Resume gives an agent its power back: under the window's hold, and only as the owner has
  // seen it there (a row slid under the pointer by the service's list starts again).
  row.toggle->setProperty("paused", wanted.paused);
  if (hold_) {
    hold_().guard(*row.toggle,
                  [toggle = row.toggle] { return toggle->property("paused").toBool(); });
  }
}

void LiveAgentsSection::press(const std::string& key) {
  const auto found = rows_.find(key);
  if (found == rows_.end() || !setPaused_) return;
  const Row& row = found->second;
  if (row.paused && hold_ && !hold_().admits(*row.toggle)) return;
  setPaused_(row.ref, !row.paused);
  pending_.insert(row.ref);
  // Every row of that agent (the service may list one twice) shows it under way.
  setAgents(agents_);
}

MenuBarContent::MenuBarContent(InterfaceServices& services, QWidget* parent)
    : QWidget(parent), services_(services) {
  setObjectName(QStringLiteral("menuBarContent"));
  if (services_.permissions) permissions_ = services_.permissions();
  setFixedWidth(kPanelWidth);
  auto* layout = column(16);
  layout->setContentsMargins(kPanelMargin, kPanelMargin, kPanelMargin, kPanelMargin);
  setLayout(layout);
  buildStatus(*layout);
  agents_ = LiveAgentsSection::of(services_, kVisibleAgents);
  layout->addWidget(agents_);
  layout->addWidget(new RecentActivity(
      services_.state,
      [this] {
        if (services_.openWindow) services_.openWindow("main");
      },
      services_.now));
  buildBottom(*layout);
  // Many changes arrive in one turn of the loop (the working flag with a connection's name): one
  // look at the state for all of them. A hidden panel catches up as it is shown.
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
  refresh();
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

// The header, the status action and the lesser one beside it, the line said of a refusal, and the
// recording note: made once, drawn by drawStatus.
void MenuBarContent::buildStatus(QVBoxLayout& layout) {
  header_ = new StatusHeader(true);
  layout.addWidget(header_);
  // The buttons and the line said of a refusal under them, close together.
  auto* buttons = column(8);
  layout.addLayout(buttons);
  statusAction_ = primaryButton({}, true, "statusAction");
  // The label inside the button's padding, as a button's own text has it.
  auto* inside = row(8);
  inside->setContentsMargins(16, 8, 16, 8);
  statusAction_->setLayout(inside);
  using KelvoStyle::Ground, KelvoStyle::Ink;
  const QColor ink = actionInk();
  actionSymbol_ = symbol("pause.fill", 13, ink);
  inside->addWidget(actionSymbol_);
  // Its words are a label inside it: a screen reader names the button by them.
  actionTitle_ = text({}, KelvoStyle::bodyMedium(), false, "statusActionTitle");
  actionTitle_->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
  inside->addWidget(actionTitle_);
  inside->addStretch(1);
  pauseShortcut_ = text(L("main.pauseShortcut"), KelvoStyle::small(), false, "pauseShortcut");
  const QColor dim =
      KelvoStyle::textColor(KelvoStyle::on(Ink::onPrimarySecondary, Ground::primaryFill));
  pauseShortcut_->setStyleSheet(QStringLiteral("color: %1;").arg(dim.name(QColor::HexArgb)));
  inside->addWidget(pauseShortcut_);
  statusAction_->setMinimumHeight(inside->sizeHint().height());
  buttons->addWidget(statusAction_);
  secondaryAction_ = secondaryButton({}, true, "secondaryAction");
  buttons->addWidget(secondaryAction_);
  // What a press on Resume or Restart that the hold did not take was, under both buttons in room
  // kept for it: saying so moves no button and grows no panel under the owner's retry.
  hintRoom_ = new QWidget;
  auto* room = column(0);
  room->setContentsMargins(0, 0, 0, 0);
  hintRoom_->setLayout(room);
  resumeHint_ = text({}, KelvoStyle::small(), true, "resumeHint", true);
  ViewKit::keepRoomFor(*resumeHint_, kContentWidth, AnswerHold::allWords(false));
  resumeHint_->hide();
  room->addWidget(resumeHint_);
  buttons->addWidget(hintRoom_);
  const auto said = [hint = QPointer(resumeHint_)](const std::string& words) {
    if (!hint) return;
    hint->setText(qt(words));
    hint->show();
  };
  for (auto [button, which] : {std::pair{statusAction_, &AgentStatus::action},
                               std::pair{secondaryAction_, &AgentStatus::secondary}}) {
    // Decided on by what the header shows.
    AnswerHold::setSection(*button, {header_, buttons});
    AnswerHold* hold = StatusActions::holdGranting(
        *button, services_,
        [this, which = which] {
          return AgentStatus::current(services_.state, permissions_).*which;
        },
        said);
    QObject::connect(
        button, &QPushButton::clicked, this, [this, hold, button = button, which = which] {
          // The status of the moment of the press, not the one drawn.
          StatusActions::perform(AgentStatus::current(services_.state, permissions_).*which,
                                 services_, hold, button);
        });
  }
  recordingNote_ = text(L("menu.recording.active"), KelvoStyle::small(), false, "recordingNote");
  layout.addWidget(recordingNote_);
}

void MenuBarContent::buildBottom(QVBoxLayout& layout) {
  AgentState& state = services_.state;
  auto* keepAwake = switchRow(L("menu.keepAwake"), "keepAwake", state.keepAwakeWhileWorking(),
                              [&state](bool on) { state.setKeepAwakeWhileWorking(on); });
  keepAwake_ = keepAwake->findChild<QCheckBox*>(QStringLiteral("keepAwake"));
  layout.addWidget(keepAwake);

  auto* bottom = row(8);
  auto* open = secondaryButton(L("menu.open"), true, "openMain");
  QObject::connect(open, &QPushButton::clicked, this, [this] {
    if (services_.openWindow) services_.openWindow("main");
  });
  bottom->addWidget(open, 1);
  auto* quit = new QPushButton(qt(L("menu.quit")));
  quit->setObjectName(QStringLiteral("quit"));
  quit->setFlat(true);
  quit->setFont(KelvoStyle::body());
  quit->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 8px; color: %1; }")
                          .arg(secondaryColor().name(QColor::HexArgb)));
  QObject::connect(quit, &QPushButton::clicked, this, [this] {
    if (services_.quit) services_.quit();
  });
  bottom->addWidget(quit);
  layout.addLayout(bottom);
}

void MenuBarContent::refresh() {
  refreshPending_ = false;
  AgentState& state = services_.state;
  drawStatus(AgentStatus::current(state, permissions_));
  recordingNote_->setVisible(services_.recording.isRecording());
  agents_->setAgents(state.liveAgents());
  agents_->setVisible(!state.liveAgents().isEmpty());
  if (keepAwake_->isChecked() != state.keepAwakeWhileWorking()) {
    const QSignalBlocker quiet(keepAwake_);
    keepAwake_->setChecked(state.keepAwakeWhileWorking());
  }
}

// Sets only what the status changed: most changes (an agent's every act) change none of it, and
// a control set again to what it showed would start its hold again.
void MenuBarContent::drawStatus(const AgentStatus& status) {
  if (drawn_ == status) return;
  drawn_ = status;
  // A line said of the status before.
  resumeHint_->hide();
  header_->setStatus(status);
  const auto actionTitle = status.actionTitle();
  if (actionTitle) {
    statusAction_->setAccessibleName(qt(*actionTitle));
    actionTitle_->setText(qt(*actionTitle));
  }
  statusAction_->setVisible(actionTitle.has_value());
  const bool pausing = status.showsPauseShortcut();
  if (pausing) {
    setSymbol(*actionSymbol_,
              status.action == AgentStatus::Action::resume ? "play.fill" : "pause.fill", 13,
              actionInk());
  }
  actionSymbol_->setVisible(pausing);
  pauseShortcut_->setVisible(pausing);
  const auto secondaryTitle = AgentStatus::actionTitle(status.secondary);
  if (secondaryTitle) secondaryAction_->setText(qt(*secondaryTitle));
  secondaryAction_->setVisible(secondaryTitle.has_value());
  const auto mayGrant = [](AgentStatus::Action action) {
    return StatusActions::grants(action) || action == AgentStatus::Action::pause;
  };
  hintRoom_->setVisible(mayGrant(status.action) || mayGrant(status.secondary));
}

}  // namespace kelvo
