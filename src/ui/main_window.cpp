#include "ui/main_window.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/agent_state.hpp"
#include "app/agent_status.hpp"
#include "app/update/updater.hpp"
#include "platform/localization.hpp"
#include "ui/answer_hold.hpp"
#include "ui/interface_services.hpp"
#include "ui/kelvo_style.hpp"
#include "ui/main_window_panels.hpp"
#include "ui/recording_controls.hpp"
#include "ui/status_views.hpp"
#include "ui/view_kit.hpp"

namespace kelvo {

using namespace ViewKit;

namespace {

// Runs `action` once per turn of the event loop however often it is asked for.
std::function<void()> coalesced(QObject* owner, std::function<void()> action) {
  auto pending = std::make_shared<bool>(false);
  return [owner, action = std::move(action), pending] {
    if (*pending) return;
    *pending = true;
    QTimer::singleShot(0, owner, [action, pending] {
      *pending = false;
      action();
    });
  };
}

}  // namespace

MainWindow::MainWindow(InterfaceServices& services, QWidget* parent)
    : QWidget(parent), services_(services) {
  setObjectName(QStringLiteral("mainWindowContent"));
  if (services_.permissions) permissions_ = services_.permissions();
  setMinimumSize(kLeastSize);
  auto* layout = column(0);
  setLayout(layout);

  auto* header = row(16);
  header->setContentsMargins(32, 24, 32, 24);
  header_ = new StatusHeader(false);
  header->addWidget(header_, 1);
  // The hint and the buttons change in place: the owner's focus stays on the button pressed.
  auto* tailHost = new QWidget;
  auto* tailColumn = column(4);
  tailHost->setLayout(tailColumn);
  auto* tail = row(16);
  tail->addStretch(1);
  pauseShortcut_ = text(L("main.pauseShortcut"), KelvoStyle::small(), true, "pauseShortcut");
  tail->addWidget(pauseShortcut_);
  secondaryAction_ = secondaryButton({}, false, "secondaryAction");
  QObject::connect(secondaryAction_, &QPushButton::clicked, [this] {
    StatusActions::perform(AgentStatus::current(services_.state, permissions_).secondary, services_,
                           resumeHold_, secondaryAction_);
  });
  tail->addWidget(secondaryAction_);
  statusAction_ = primaryButton({}, false, "statusAction");
  QObject::connect(statusAction_, &QPushButton::clicked, [this] {
    // The status of the moment of the press, not the one drawn.
    StatusActions::perform(AgentStatus::current(services_.state, permissions_).action, services_,
                           resumeHold_, statusAction_);
  });
  tail->addWidget(statusAction_);
  tailColumn->addLayout(tail);
  // Both are decided on by what the header shows: a window over the activity list covers nothing
  // of them.
  AnswerHold::setSection(*statusAction_, {header});
  AnswerHold::setSection(*secondaryAction_, {header});
  // Said when the hold did not take a press on Resume or Restart, under the buttons, in room kept
  // for it: saying it moves no button from under the owner's pointer.
  resumeHint_ = text(L("confirm.clickAgain"), KelvoStyle::small(), true, "resumeHint", true);
  resumeHint_->setFixedWidth(kResumeHintWidth);
  resumeHint_->setAlignment(Qt::AlignRight | Qt::AlignTop);
  ViewKit::keepRoomFor(*resumeHint_, kResumeHintWidth, AnswerHold::allWords(false));
  resumeHint_->hide();
  tailColumn->addWidget(resumeHint_, 0, Qt::AlignRight);
  tailColumn->addStretch(1);
  header->addWidget(tailHost);
  layout->addLayout(header);
  auto* topDivider = row(0);
  topDivider->setContentsMargins(32, 0, 32, 0);
  topDivider->addWidget(divider());
  layout->addLayout(topDivider);
  if (services_.notice) addNotice(*layout);

  auto* middle = row(32);
  middle->setContentsMargins(32, 24, 32, 0);
  activity_ = new ActivityPanel(services_.state, services_.now);
  middle->addWidget(activity_, 1);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("sideScroll"));
  scroll->setFixedWidth(272);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  side_ = new SidePanel(services_);
  scroll->setWidget(side_);
  keepClearOfScrollBar(*scroll, kScrollBarGap);
  middle->addWidget(scroll);
  layout->addLayout(middle, 1);
  layout->addWidget(divider());

  auto* footer = row(16);
  footer->setContentsMargins(32, 12, 32, 12);
  footer->addWidget(
      text(L("main.version", services_.appVersion), KelvoStyle::small(), true, "version"));
  footer->addStretch(1);
  auto* diagnostics = linkButton(L("main.diagnostics"), true, "diagnostics");
  QObject::connect(diagnostics, &QPushButton::clicked, [this] {
    if (services_.openWindow) services_.openWindow("diagnostics");
  });
  footer->addWidget(diagnostics);
  // Shown only while the updater can check.
  if (services_.updater != nullptr) {
    auto* checkUpdates = linkButton(L("main.checkUpdates"), true, "checkUpdates");
    auto& updater = *services_.updater;
    QObject::connect(checkUpdates, &QPushButton::clicked, [&updater] { updater.checkNow(); });
    checkUpdates->setVisible(updater.canCheck());
    observing_.emplace_back(updater.canCheckChanged.connect(
        [checkUpdates](bool canCheck) { checkUpdates->setVisible(canCheck); }));
    footer->addWidget(checkUpdates);
  }
  layout->addLayout(footer);

  auto& signals = services_.state.signals();
  observing_.emplace_back(signals.changed.connect(coalesced(this, [this] { refreshHeader(); })));
  const auto side = coalesced(this, [this] { side_->refresh(); });
  observing_.emplace_back(signals.connections.connect([side](const auto&) { side(); }));
  observing_.emplace_back(signals.keepAwakeWhileWorking.connect([side](bool) { side(); }));
  observing_.emplace_back(signals.showAgentCursor.connect([side](bool) { side(); }));
  observing_.emplace_back(services_.recording.changed.connect(side));

  // Hidden, nothing to show: the next show reads afresh.
  if (services_.permissionsChanged != nullptr) {
    observing_.emplace_back(services_.permissionsChanged->connect([this] {
      if (isVisible()) readPermissions();
    }));
  }
  refreshHeader();
}

MainWindow::~MainWindow() = default;

void MainWindow::addNotice(QVBoxLayout& layout) {
  auto* notice = new QWidget;
  notice->setObjectName(QStringLiteral("notice"));
  auto* line = row(16);
  line->setContentsMargins(32, 12, 32, 0);
  line->addWidget(text(*services_.notice, KelvoStyle::small(), false, "noticeText", true), 1);
  auto* dismiss = linkButton(L("main.notice.dismiss"), true, "dismissNotice");
  QObject::connect(dismiss, &QPushButton::clicked, notice, [this, notice] {
    services_.notice.reset();
    notice->hide();
  });
  line->addWidget(dismiss, 0, Qt::AlignTop);
  notice->setLayout(line);
  layout.addWidget(notice);
}

void MainWindow::readPermissions() {
  if (!services_.permissions) return;
  const Permissions now = services_.permissions();
  if (now == permissions_) return;
  permissions_ = now;
  refreshHeader();
  side_->setPermissions(now);
}

void MainWindow::showEvent(QShowEvent* event) {
  // Made once the content is in its window: the hold is the window's.
  if (!resumeHold_) {
    const auto said = [hint = QPointer<QLabel>(resumeHint_)](const std::string& words) {
      if (!hint) return;
      hint->setText(qt(words));
      hint->show();
    };
    resumeHold_ = StatusActions::holdGranting(
        *statusAction_, services_,
        [this] { return AgentStatus::current(services_.state, permissions_).action; }, said);
    // Resume is the second choice while an update waits: the same hold.
    StatusActions::holdGranting(
        *secondaryAction_, services_,
        [this] { return AgentStatus::current(services_.state, permissions_).secondary; }, said);
  }
  readPermissions();
  QWidget::showEvent(event);
}

void MainWindow::refreshHeader() {
  // Most changes (an agent's every action) leave the status as it is.
  const AgentStatus status = AgentStatus::current(services_.state, permissions_);
  if (drawn_ == status) return;
  drawn_ = status;
  resumeHint_->hide();
  header_->setStatus(status);
  pauseShortcut_->setVisible(status.showsPauseShortcut());
  const auto actionTitle = status.actionTitle();
  if (actionTitle) statusAction_->setText(qt(*actionTitle));
  statusAction_->setVisible(actionTitle.has_value());
  const auto secondaryTitle = AgentStatus::actionTitle(status.secondary);
  if (secondaryTitle) secondaryAction_->setText(qt(*secondaryTitle));
  secondaryAction_->setVisible(secondaryTitle.has_value());
}

void MainWindow::setLeastHeight(int height) {
  // Never below what the header, the footer and the columns' scroll bars need.
  setMinimumHeight(std::max(minimumSizeHint().height(), std::min(height, kLeastSize.height())));
}

}  // namespace kelvo
