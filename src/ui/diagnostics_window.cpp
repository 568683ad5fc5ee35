#include "ui/diagnostics_window.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/agent_state.hpp"
#include "platform/localization.hpp"
#include "ui/answer_hold.hpp"
#include "ui/column_combo_box.hpp"
#include "ui/kelvo_style.hpp"
#include "ui/owner_focus_gate.hpp"
#include "ui/screen_placement.hpp"
#include "ui/view_kit.hpp"

namespace kelvo {

namespace {

using KelvoStyle::Ground;
using KelvoStyle::Ink;
using ViewKit::monospaced;
using ViewKit::qt;

constexpr int kMargin = 24;

QLabel* coloured(QLabel* label, const QColor& colour) {
  label->setStyleSheet(QStringLiteral("color: %1").arg(colour.name()));
  return label;
}

QLabel* hint(const std::string& key) {
  return ViewKit::text(L(key), KelvoStyle::small(), true, "hint", true);
}

QLabel* selectable(QLabel* label) {
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// A label, a spacer and a value.
QHBoxLayout* valueRow(const std::string& labelKey, QLabel* value, bool secondaryLabel) {
  auto* row = ViewKit::row(8);
  row->addWidget(ViewKit::text(L(labelKey), KelvoStyle::body(), secondaryLabel));
  row->addStretch();
  row->addWidget(value);
  return row;
}

// The label and "Yes" in the accent colour, or "No" in medium weight.
QHBoxLayout* yesNoRow(const std::string& labelKey, bool value, const char* name) {
  QLabel* answer =
      ViewKit::text(L(value ? "common.yes" : "common.no"),
                    value ? KelvoStyle::body() : KelvoStyle::bodyMedium(), false, name);
  if (value) coloured(answer, KelvoStyle::textColor(KelvoStyle::on(Ink::link, Ground::window)));
  return valueRow(labelKey, answer, false);
}

// A section: its title and a column for the content, added to `parent`.
QVBoxLayout* section(QVBoxLayout* parent, const char* titleKey, const char* name) {
  auto* box = new QWidget;
  box->setObjectName(name);
  auto* column = ViewKit::column(8);
  box->setLayout(column);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(ViewKit::text(L(titleKey), KelvoStyle::bodyMedium(), false, "sectionTitle"));
  auto* content = ViewKit::column(8);
  column->addLayout(content);
  parent->addWidget(box);
  return content;
}

// A rounded card on the text-background colour holding `rows`. Its texts are pairs on the card.
QWidget* listCard(QLayout* rows) {
  auto* card = new QWidget;
  card->setObjectName("listCard");
  card->setAttribute(Qt::WA_StyledBackground);
  card->setStyleSheet(QStringLiteral("#listCard { background: %1; border-radius: 8px; }")
                          .arg(KelvoStyle::groundColor(Ground::card).name()));
  rows->setContentsMargins(8, 8, 8, 8);
  rows->setSpacing(4);
  card->setLayout(rows);
  return card;
}

}  // namespace

DiagnosticsWindow::DiagnosticsWindow(InterfaceServices& services, DiagnosticsModel& model,
                                     Addresses addresses, QWidget* parent)
    : QWidget(parent), services_(services), model_(model), addresses_(std::move(addresses)) {
  setObjectName("diagnosticsContent");
  setWindowTitle(QString::fromStdString(L("window.diagnostics")));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  auto* content = new QWidget;
  auto* stack = ViewKit::column(kMargin);
  stack->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  content->setLayout(stack);
  scroll->setWidget(content);
  // As tall as the screen lets it be, up to kSize; the sections scroll.
  setFixedWidth(kSize.width());
  setMinimumHeight(kLeastHeight);
  setMaximumHeight(kSize.height());
  resize(kSize);
  keepOnScreen(*this);

  server_ = section(stack, "diag.server.title", "server");
  permissions_ = section(stack, "diag.permissions.title", "permissions");
  state_ = section(stack, "diag.state.title", "state");
  tree_ = section(stack, "diag.tree.title", "tree");
  hidden_ = section(stack, "diag.hidden.title", "hidden");
  confirm_ = section(stack, "diag.confirm.title", "confirm");
  stack->addStretch();
  buildHidden();

  // Each section follows what it shows (the log changes with every action of an agent, and
  // shows nowhere here); a hidden window catches up as it is shown.
  auto& signals = services_.state.signals();
  connections_.emplace_back(
      signals.gateway.connect([this](const auto&) { changed(serverStale_); }));
  connections_.emplace_back(signals.paused.connect([this](bool) { changed(stateStale_); }));
  connections_.emplace_back(
      signals.availability.connect([this](Availability) { changed(stateStale_); }));
  connections_.emplace_back(
      signals.availabilityHistory.connect([this](const auto&) { changed(stateStale_); }));
  connections_.emplace_back(model_.changed.connect([this] { rebuildModelSections(); }));
  rebuildServer();
  rebuildState();
  rebuildModelSections();
}

DiagnosticsWindow::~DiagnosticsWindow() = default;

std::string DiagnosticsWindow::clockTime(base::WallTime at) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch());
  return QDateTime::fromMSecsSinceEpoch(ms.count()).toString("HH:mm:ss").toStdString();
}

void DiagnosticsWindow::showEvent(QShowEvent* event) {
  // Made once the content is in its window: the hold is the window's.
  if (hold_ == nullptr && services_.workspace != nullptr && services_.monotonic != nullptr) {
    QWidget& window = *this->window();
    hold_ = &AnswerHold::of(window, *services_.workspace, *services_.monotonic,
                            [said = QPointer<QLabel>(unhideSaid_)](AnswerHold::Refusal refusal) {
                              if (!said) return;
                              said->setText(qt(AnswerHold::words(refusal, false)));
                              said->show();
                            });
    OwnerFocusGate::of(window, *hold_, OwnerFocusGate::Keys::granting);
    for (auto& [id, row] : hiddenRowsById_) hold_->guard(*row.unhide);
  }
  if (serverStale_) rebuildServer();
  if (stateStale_) rebuildState();
  QWidget::showEvent(event);
  model_.appeared();
}

void DiagnosticsWindow::changed(bool& stale) {
  stale = true;
  if (!isVisible()) return;
  if (serverStale_) rebuildServer();
  if (stateStale_) rebuildState();
}

void DiagnosticsWindow::rebuildServer() {
  serverStale_ = false;
  ViewKit::clear(server_);
  // The build's own version, which tells apart every commit's program.
  server_->addLayout(
      valueRow("diag.server.version",
               selectable(ViewKit::text(services_.appVersion, monospaced(KelvoStyle::small()),
                                        false, "version")),
               true));
  for (const auto& [key, address] : {std::pair{"diag.server.socket", addresses_.socket},
                                     std::pair{"diag.server.link", addresses_.link}}) {
    QLabel* value = selectable(ViewKit::text(address, monospaced(KelvoStyle::small())));
    server_->addLayout(valueRow(key, value, true));
  }
  const GatewayConnectionState& gateway = services_.state.gateway();
  const bool connected = gateway.is(GatewayConnectionState::Case::connected);
  QLabel* title =
      ViewKit::text(gateway.title(), connected ? KelvoStyle::body() : KelvoStyle::bodyMedium(),
                    false, "connection");
  if (connected) coloured(title, KelvoStyle::textColor(KelvoStyle::on(Ink::link, Ground::window)));
  server_->addLayout(valueRow("diag.server.connection", title, true));
  if (const auto detail = gateway.detail()) {
    server_->addWidget(ViewKit::text(*detail, KelvoStyle::small(), true, "detail", true));
  }
  using Case = GatewayConnectionState::Case;
  QPushButton* action = nullptr;
  // Without a token the client has nothing to reconnect with.
  const bool hasToken = !gateway.is(Case::notLinked) && !gateway.is(Case::keyringLocked) &&
                        !gateway.is(Case::noKeyring) && !gateway.is(Case::keyringNotAnswering) &&
                        !gateway.is(Case::keyringFailing);
  if (gateway.is(Case::tokenRejected)) {
    action = ViewKit::secondaryButton(L("common.relink"), false, "relink");
    QObject::connect(action, &QPushButton::clicked, [this] {
      if (services_.relink) services_.relink();
    });
  } else if (!connected && hasToken) {
    action = ViewKit::linkButton(L("common.reconnectNow"), true, "reconnect");
    QObject::connect(action, &QPushButton::clicked, [this] {
      if (services_.reconnectNow) services_.reconnectNow();
    });
  }
  if (action) {
    auto* row = ViewKit::row(0);
    row->addWidget(action);
    row->addStretch();
    server_->addLayout(row);
  }
  server_->addWidget(hint("diag.server.hint"));
}

void DiagnosticsWindow::rebuildState() {
  stateStale_ = false;
  ViewKit::clear(state_);
  const AgentState& state = services_.state;
  QLabel* now = ViewKit::text(std::string(json::rawValue(state.availability())),
                              monospaced(KelvoStyle::body()), false, "availability");
  state_->addLayout(valueRow("diag.state.now", now, false));
  state_->addLayout(yesNoRow("diag.state.paused", state.paused(), "paused"));
  state_->addWidget(ViewKit::divider());
  state_->addWidget(ViewKit::text(L("diag.state.history"), KelvoStyle::bodyMedium()));
  const auto& history = state.availabilityHistory();
  if (history.empty()) {
    state_->addWidget(hint("diag.state.empty"));
    return;
  }
  auto* rows = ViewKit::column(4);
  for (std::size_t i = 0; i < std::min<std::size_t>(12, history.size()); ++i) {
    const auto& change = history[i];
    auto* row = ViewKit::row(8);
    row->addWidget(coloured(
        ViewKit::text(clockTime(change.at), monospaced(KelvoStyle::small()), false, "historyTime"),
        KelvoStyle::textColor(KelvoStyle::on(Ink::secondaryLabel, Ground::card))));
    row->addWidget(coloured(ViewKit::text(std::string(json::rawValue(change.from)) + " → " +
                                              std::string(json::rawValue(change.to)),
                                          monospaced(KelvoStyle::small()), false, "historyChange"),
                            KelvoStyle::textColor(KelvoStyle::on(Ink::label, Ground::card))));
    row->addStretch();
    rows->addLayout(row);
  }
  state_->addWidget(listCard(rows));
  state_->addWidget(hint("diag.state.hint"));
}

void DiagnosticsWindow::fillPicker(QComboBox* picker, const char* firstKey, std::int32_t selected,
                                   const std::vector<DiagnosticsModel::RunningApp>& apps) {
  picker->setMaximumWidth(280);
  picker->addItem(qt(L(firstKey)), 0);
  for (const auto& app : apps) picker->addItem(qt(app.name), app.id);
  picker->setCurrentIndex(std::max(0, picker->findData(selected)));
}

void DiagnosticsWindow::rebuildModelSections() {
  // Permissions.
  ViewKit::clear(permissions_);
  permissions_->addLayout(yesNoRow("permission.screenRecording",
                                   model_.permissions().screenRecording, "screenRecording"));
  permissions_->addLayout(
      yesNoRow("permission.accessibility", model_.permissions().accessibility, "accessibility"));
  auto* refresh = ViewKit::linkButton(L("common.refresh"), true, "refreshPermissions");
  QObject::connect(refresh, &QPushButton::clicked, [this] { model_.refreshPermissions(); });
  permissions_->addWidget(refresh, 0, Qt::AlignLeft);
  permissions_->addWidget(hint("diag.permissions.hint"));

  // Tree inspector.
  ViewKit::clear(tree_);
  tree_->addWidget(hint("diag.tree.hint"));
  auto* pickRow = ViewKit::row(8);
  pickRow->addWidget(ViewKit::text(L("diag.tree.app"), KelvoStyle::body()));
  auto* appPicker = new ColumnComboBox;
  appPicker->setObjectName("treeApp");
  fillPicker(appPicker, "diag.tree.frontmost", model_.selectedPid, model_.runningApps());
  QObject::connect(appPicker, &QComboBox::activated, [this, appPicker](int index) {
    model_.selectedPid = appPicker->itemData(index).toInt();
  });
  pickRow->addWidget(appPicker);
  auto* refreshApps = ViewKit::linkButton(L("diag.tree.refreshApps"), true, "refreshApps");
  QObject::connect(refreshApps, &QPushButton::clicked, [this] { model_.refreshRunningApps(); });
  pickRow->addWidget(refreshApps);
  pickRow->addStretch();
  tree_->addLayout(pickRow);
  auto* interactive = new QCheckBox(qt(L("diag.tree.interactiveOnly")));
  interactive->setObjectName("interactiveOnly");
  interactive->setChecked(model_.interactiveOnly);
  QObject::connect(interactive, &QCheckBox::toggled,
                   [this](bool on) { model_.interactiveOnly = on; });
  tree_->addWidget(interactive);
  auto* buttons = ViewKit::row(8);
  auto* now = ViewKit::secondaryButton(
      L(model_.isSnapshotting() ? "diag.tree.capturing" : "diag.tree.captureNow"), false,
      "captureNow");
  auto* later = ViewKit::secondaryButton(model_.countdown() < 1
                                             ? L("diag.tree.captureIn5")
                                             : L("diag.tree.countdown", model_.countdown()),
                                         false, "captureLater");
  now->setEnabled(model_.canCapture());
  later->setEnabled(model_.canCapture());
  QObject::connect(now, &QPushButton::clicked, [this] { model_.performSnapshot(); });
  QObject::connect(later, &QPushButton::clicked,
                   [this] { model_.snapshotAfter(DiagnosticsModel::kCaptureDelay); });
  buttons->addWidget(now);
  buttons->addWidget(later);
  buttons->addStretch();
  tree_->addLayout(buttons);
  if (model_.countdown() > 0) {
    tree_->addWidget(
        ViewKit::text(L("diag.tree.switchNow"), KelvoStyle::small(), true, "switchNow"));
  }
  if (!model_.treeReport().empty()) {
    auto* report = selectable(coloured(
        ViewKit::text(model_.treeReport(), monospaced(KelvoStyle::small()), false, "treeReport"),
        KelvoStyle::textColor(KelvoStyle::on(Ink::label, Ground::card))));
    auto* rows = ViewKit::column(0);
    rows->addWidget(report);
    tree_->addWidget(listCard(rows));
  }

  drawHidden();

  // Confirmation test.
  ViewKit::clear(confirm_);
  auto* show = ViewKit::linkButton(L("diag.confirm.show"), true, "showTest");
  QObject::connect(show, &QPushButton::clicked, [this] { model_.showTestConfirmation(); });
  confirm_->addWidget(show, 0, Qt::AlignLeft);
  if (!model_.confirmationHint().empty()) {
    confirm_->addWidget(selectable(
        ViewKit::text(model_.confirmationHint(), KelvoStyle::small(), false, "confirmHint")));
  }
  if (!model_.confirmationResult().empty()) {
    confirm_->addWidget(
        ViewKit::text(model_.confirmationResult(), KelvoStyle::small(), true, "confirmResult"));
  }
  confirm_->addWidget(hint("diag.confirm.hint"));
}

void DiagnosticsWindow::buildHidden() {
  hidden_->addWidget(hint("diag.hidden.hint"));
  auto* hideRow = ViewKit::row(8);
  hideRow->addWidget(ViewKit::text(L("diag.hidden.pick"), KelvoStyle::body()));
  hidePicker_ = new ColumnComboBox;
  hidePicker_->setObjectName("hidePicker");
  hide_ = ViewKit::secondaryButton(L("diag.hidden.hide"), false, "hide");
  QObject::connect(hidePicker_, &QComboBox::activated, [this](int index) {
    model_.pickedToHide = hidePicker_->itemData(index).toInt();
    hide_->setEnabled(model_.pickedToHide != 0);
  });
  QObject::connect(hide_, &QPushButton::clicked, [this] { model_.hideSelected(); });
  hideRow->addWidget(hidePicker_);
  hideRow->addWidget(hide_);
  hideRow->addStretch();
  hidden_->addLayout(hideRow);
  hiddenEmpty_ = hint("diag.hidden.empty");
  hidden_->addWidget(hiddenEmpty_);

  hiddenList_ = new QWidget;
  auto* list = ViewKit::column(8);
  list->setContentsMargins(0, 0, 0, 0);
  hiddenList_->setLayout(list);
  hiddenRows_ = ViewKit::column(4);
  list->addWidget(listCard(hiddenRows_));
  // What a press on Unhide that the hold did not take was, under the list in room kept for it:
  // saying it moves no row from under the owner's retry.
  unhideSaid_ =
      ViewKit::saidLine(AnswerHold::allWords(false), KelvoStyle::small(), true, "unhideHint");
  unhideSaid_->hide();
  list->addWidget(unhideSaid_);
  list->addWidget(hint("diag.hidden.check"));
  list->addWidget(ViewKit::text(L("diag.hidden.warning"), KelvoStyle::smallMedium(), false,
                                "hiddenWarning", true));
  hidden_->addWidget(hiddenList_);
}

void DiagnosticsWindow::drawHidden() {
  // Filled again only when what it offers changed: a list open under the pointer stays.
  if (model_.hideableApps() != offered_) {
    offered_ = model_.hideableApps();
    hidePicker_->clear();
    fillPicker(hidePicker_, "diag.hidden.choose", model_.pickedToHide, *offered_);
  } else {
    hidePicker_->setCurrentIndex(std::max(0, hidePicker_->findData(model_.pickedToHide)));
  }
  hide_->setEnabled(model_.pickedToHide != 0);

  const auto& ids = model_.hiddenBundleIds();
  bool moved = false;
  std::map<std::string, HiddenRow> kept;
  for (const auto& id : ids) {
    auto node = hiddenRowsById_.extract(id);
    if (!node.empty()) {
      kept.insert(std::move(node));
      continue;
    }
    auto* widget = new QWidget;
    widget->setObjectName("hiddenRow");
    auto* line = ViewKit::row(8);
    line->setContentsMargins(0, 0, 0, 0);
    widget->setLayout(line);
    HiddenRow row{widget, ViewKit::text({}, KelvoStyle::small(), false, "hiddenName"),
                  ViewKit::text(id, monospaced(KelvoStyle::small()), false, "hiddenId"),
                  ViewKit::linkButton(L("diag.hidden.unhide"), true, "unhide")};
    line->addWidget(row.name);
    line->addWidget(row.id);
    line->addStretch();
    KelvoStyle::styleLink(*row.unhide, true, KelvoStyle::on(Ink::link, Ground::card));
    // Which application it gives back is part of what the owner saw on it.
    row.unhide->setProperty(AnswerHold::kMeaning, qt(id));
    // And what it says of that application is its row: a window over another part of this one
    // hides nothing the owner decides on by it.
    AnswerHold::setSection(*row.unhide, {widget});
    QObject::connect(row.unhide, &QPushButton::clicked, [this, unhide = row.unhide, id] {
      if (hold_ != nullptr && !hold_->admits(*unhide)) return;
      model_.unhide(id);
    });
    if (hold_ != nullptr) hold_->guard(*row.unhide);
    line->addWidget(row.unhide);
    kept.emplace(id, row);
    moved = true;
  }
  for (auto& [id, row] : hiddenRowsById_) {
    ViewKit::discard(*hiddenRows_, row.widget);
    moved = true;
  }
  hiddenRowsById_ = std::move(kept);
  // In the list's order.
  std::vector<QWidget*> order;
  for (const auto& id : ids) order.push_back(hiddenRowsById_.at(id).widget);
  if (ViewKit::placeInOrder(*hiddenRows_, order)) moved = true;
  for (auto& [id, row] : hiddenRowsById_) {
    // The name the owner chose, and the identifier agents and the settings know it by.
    const auto name = model_.hiddenName(id);
    const bool named = name && *name != id;
    row.name->setText(named ? qt(*name) : QString());
    row.name->setVisible(named);
    coloured(row.name, KelvoStyle::textColor(KelvoStyle::on(Ink::label, Ground::card)));
    coloured(row.id, named
                         ? KelvoStyle::textColor(KelvoStyle::on(Ink::secondaryLabel, Ground::card))
                         : KelvoStyle::textColor(KelvoStyle::on(Ink::label, Ground::card)));
  }
  // What was said of a refusal no longer stands beside other rows.
  if (moved) unhideSaid_->hide();
  hiddenEmpty_->setVisible(ids.empty());
  hiddenList_->setVisible(!ids.empty());
}

}  // namespace kelvo
