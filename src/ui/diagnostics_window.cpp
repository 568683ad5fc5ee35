#include "ui/diagnostics_window.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/agent_state.hpp"
#include "platform/localization.hpp"
#include "ui/column_combo_box.hpp"
#include "ui/kelvo_style.hpp"
#include "ui/screen_placement.hpp"
#include "ui/view_kit.hpp"

namespace kelvo {

namespace {

using KelvoStyle::Ground;
using KelvoStyle::Ink;
using ViewKit::monospaced;
using ViewKit::qt;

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
  auto* stack = ViewKit::column(24);
  stack->setContentsMargins(24, 24, 24, 24);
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

  // Hidden applications.
  ViewKit::clear(hidden_);
  hidden_->addWidget(hint("diag.hidden.hint"));
  auto* hideRow = ViewKit::row(8);
  hideRow->addWidget(ViewKit::text(L("diag.hidden.pick"), KelvoStyle::body()));
  auto* hidePicker = new ColumnComboBox;
  hidePicker->setObjectName("hidePicker");
  fillPicker(hidePicker, "diag.hidden.choose", model_.pickedToHide, model_.hideableApps());
  auto* hide = ViewKit::secondaryButton(L("diag.hidden.hide"), false, "hide");
  hide->setEnabled(model_.pickedToHide != 0);
  QObject::connect(hidePicker, &QComboBox::activated, [this, hidePicker, hide](int index) {
    model_.pickedToHide = hidePicker->itemData(index).toInt();
    hide->setEnabled(model_.pickedToHide != 0);
  });
  QObject::connect(hide, &QPushButton::clicked, [this] { model_.hideSelected(); });
  hideRow->addWidget(hidePicker);
  hideRow->addWidget(hide);
  hideRow->addStretch();
  hidden_->addLayout(hideRow);
  if (model_.hiddenBundleIds().empty()) {
    hidden_->addWidget(hint("diag.hidden.empty"));
  } else {
    auto* rows = ViewKit::column(4);
    for (const auto& id : model_.hiddenBundleIds()) {
      auto* row = ViewKit::row(8);
      // The name the owner chose, and the identifier agents and the settings know it by.
      const auto name = model_.hiddenName(id);
      const bool named = name && *name != id;
      if (named) {
        row->addWidget(coloured(ViewKit::text(*name, KelvoStyle::small(), false, "hiddenName"),
                                KelvoStyle::textColor(KelvoStyle::on(Ink::label, Ground::card))));
      }
      row->addWidget(
          coloured(ViewKit::text(id, monospaced(KelvoStyle::small()), false, "hiddenId"),
                   named ? KelvoStyle::textColor(KelvoStyle::on(Ink::secondaryLabel, Ground::card))
                         : KelvoStyle::textColor(KelvoStyle::on(Ink::label, Ground::card))));
      row->addStretch();
      auto* unhide = ViewKit::linkButton(L("diag.hidden.unhide"), true, "unhide");
      KelvoStyle::styleLink(*unhide, true, KelvoStyle::on(Ink::link, Ground::card));
      QObject::connect(unhide, &QPushButton::clicked, [this, id] { model_.unhide(id); });
      row->addWidget(unhide);
      rows->addLayout(row);
    }
    hidden_->addWidget(listCard(rows));
    hidden_->addWidget(hint("diag.hidden.check"));
    hidden_->addWidget(ViewKit::text(L("diag.hidden.warning"), KelvoStyle::smallMedium(), false,
                                     "hiddenWarning", true));
  }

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

}  // namespace kelvo
