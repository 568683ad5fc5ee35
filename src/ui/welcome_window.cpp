#include "ui/welcome_window.hpp"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "app/agent_state.hpp"
#include "app/kelvo_mark_state.hpp"
#include "platform/localization.hpp"
#include "ui/interface_services.hpp"
#include "ui/kelvo_mark.hpp"
#include "ui/kelvo_style.hpp"
#include "ui/screen_placement.hpp"
#include "ui/view_kit.hpp"
#include "ui/welcome_parts.hpp"

namespace kelvo {

using namespace ViewKit;

namespace {

constexpr int kWidth = 560;

QLabel* accentText(const std::string& value, const char* name) {
  auto* label = text(value, KelvoStyle::small(), false, name);
  label->setStyleSheet(QStringLiteral("color: %1;")
                           .arg(KelvoStyle::textColor(KelvoStyle::on(KelvoStyle::Ink::link,
                                                                     KelvoStyle::Ground::window))
                                    .name()));
  return label;
}

}  // namespace

WelcomeWindow::WelcomeWindow(InterfaceServices& services, std::function<void()> closed,
                             QWidget* parent)
    : QWidget(parent), services_(services), closed_(std::move(closed)) {
  setObjectName(QStringLiteral("welcome"));
  setWindowTitle(qt(L("window.welcome")));
  setFixedWidth(kWidth);
  keepOnScreen(*this);
  if (services_.permissions) permissions_ = services_.permissions();

  auto* layout = column(24);
  layout->setContentsMargins(32, 32, 32, 32);
  setLayout(layout);

  auto* header = row(16);
  auto* icon = new QLabel;
  icon->setObjectName(QStringLiteral("appIcon"));
  icon->setPixmap(QPixmap::fromImage(KelvoMark::image(KelvoMarkState::idle, 48, primaryColor())));
  icon->setFixedSize(48, 48);
  header->addWidget(icon);
  auto* headings = column(4);
  title_ = text({}, KelvoStyle::title(), false, "title");
  subtitle_ = text({}, KelvoStyle::body(), true, "subtitle", true);
  headings->addWidget(title_);
  headings->addWidget(subtitle_);
  header->addLayout(headings, 1);
  layout->addLayout(header);

  auto* progress = column(8);
  progress_ = new ProgressLine;
  progressText_ = text({}, KelvoStyle::small(), true, "progress");
  progress->addWidget(progress_);
  progress->addWidget(progressText_);
  layout->addLayout(progress);

  steps_ = column(0);
  layout->addLayout(steps_);

  restartHint_ = text(L("onboarding.restartHint"), KelvoStyle::small(), true, "restartHint", true);
  layout->addWidget(restartHint_);

  footer_ = row(8);
  layout->addLayout(footer_);

  // The keyboard reaches everything: Tab moves between the buttons, Space presses one, Return
  // presses the primary one and Escape closes the window like its closing button.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  QObject::connect(escape, &QShortcut::activated, this, [this] { close(); });
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), this);
    QObject::connect(enter, &QShortcut::activated, this, [this] { pressPrimary(); });
  }

  // After the state's change has finished; the rebuild may run in the same turn.
  const auto refreshLater = [this](const auto&) {
    QTimer::singleShot(0, this, [this] { refresh(); });
  };
  connections_ = services_.state.signals().connections.connect(refreshLater);
  gateway_ = services_.state.signals().gateway.connect(refreshLater);
  // Hidden, nothing to show: the next show reads afresh.
  if (services_.permissionsChanged != nullptr) {
    permissionsChanged_ = services_.permissionsChanged->connect([this] {
      if (isVisible()) readPermissions();
    });
  }
  refresh();
}

WelcomeWindow::~WelcomeWindow() = default;

std::vector<WelcomeWindow::Step> WelcomeWindow::steps() const {
  InterfaceServices& services = services_;
  const auto call = [](const std::function<void()>& action) {
    return [action] {
      if (action) action();
    };
  };
  // Nothing on this desktop opens a settings page for the two permissions: the row's own
  // button asks for them (screen capture needs no asking where the display is readable).
  return {
      Step{.id = 1,
           .title = L("welcome.screen.title"),
           .text = L("welcome.screen.text"),
           .done = permissions_.screenRecording,
           .doneTitle = L("main.allowed"),
           .actionTitle = L("welcome.allow"),
           .action = call(services.requestScreenRecording),
           .openSettings = {}},
      Step{.id = 2,
           .title = L("welcome.access.title"),
           .text = L("welcome.access.text"),
           .done = permissions_.accessibility,
           .doneTitle = L("main.allowed"),
           .actionTitle = L("welcome.allow"),
           .action = call(services.requestAccessibility),
           .openSettings = {}},
      linkStep(services),
  };
}

WelcomeWindow::Step WelcomeWindow::linkStep(InterfaceServices& services) {
  Step step{.id = 3,
            .title = L("welcome.link.title"),
            .text = L("welcome.link.text"),
            .done = !services.state.connections().empty(),
            .doneTitle = L("welcome.connected"),
            .actionTitle = L("welcome.connect"),
            .action =
                [&services] {
                  if (services.openUrl) services.openUrl(services.consoleURL);
                },
            .openSettings = {}};
  // A connection the keyring cannot give the token for is not done: the step says why.
  using Case = GatewayConnectionState::Case;
  const auto& gateway = services.state.gateway();
  if (gateway.is(Case::keyringLocked)) {
    step.text = L("gateway.keyringLocked.detail");
    step.done = false;
    step.actionTitle = L("status.action.unlock");
    step.action = [&services] {
      if (services.unlockKeyring) services.unlockKeyring();
    };
  } else if (gateway.is(Case::noKeyring) || gateway.is(Case::keyringNotAnswering) ||
             gateway.is(Case::keyringFailing)) {
    step.text = *gateway.detail();
    step.done = false;
  }
  return step;
}

int WelcomeWindow::doneCount() const {
  int done = 0;
  for (const auto& step : steps()) done += step.done ? 1 : 0;
  return done;
}

std::optional<int> WelcomeWindow::currentId() const {
  for (const auto& step : steps()) {
    if (!step.done) return step.id;
  }
  return std::nullopt;
}

void WelcomeWindow::readPermissions() {
  if (!services_.permissions) return;
  const Permissions now = services_.permissions();
  if (now == permissions_) return;
  permissions_ = now;
  refresh();
}

void WelcomeWindow::refresh() {
  const auto all = steps();
  const int done = doneCount();
  const auto current = currentId();
  const bool finished = done == kStepCount;
  title_->setText(qt(L(finished ? "welcome.done.title" : "welcome.title")));
  subtitle_->setText(qt(L(finished ? "welcome.done.subtitle" : "welcome.subtitle")));
  progress_->setFraction(static_cast<double>(done) / kStepCount);
  progressText_->setText(qt(L("welcome.progress", done)));
  restartHint_->setVisible(!permissions_.screenRecording);

  clear(steps_);
  primary_ = {};
  steps_->addWidget(divider());
  for (const auto& step : all) {
    addRow(step, current);
    steps_->addWidget(divider());
  }

  clear(footer_);
  footer_->addStretch(1);
  QPushButton* closing = finished ? primaryButton(L("welcome.start"), false, "start")
                                  : secondaryButton(L("welcome.later"), false, "later");
  closing->setProperty("primary", finished);
  QObject::connect(closing, &QPushButton::clicked, this, [this] { close(); });
  footer_->addWidget(closing);
  if (finished) primary_ = [closing] { closing->click(); };
  // The keyboard starts on the one primary button.
  const auto primaries = findChildren<QPushButton*>();
  for (auto* button : primaries) {
    if (button->isVisibleTo(this) && button->property("primary").toBool()) button->setFocus();
  }
  // As tall as the content at the fixed width, the new rows included.
  showAdded(*this);
  layout()->activate();
  const int height = layout()->totalHeightForWidth(kWidth);
  setFixedHeight(height > 0 ? height : layout()->totalSizeHint().height());
}

void WelcomeWindow::addRow(const Step& step, std::optional<int> current) {
  auto* widget = new QWidget;
  widget->setObjectName(QStringLiteral("step"));
  widget->setProperty("stepId", step.id);
  auto* layout = row(16);
  layout->setContentsMargins(0, 16, 0, 16);
  widget->setLayout(layout);
  const bool isCurrent = current && *current == step.id;
  layout->addWidget(new StepBadge(step.id, step.done, isCurrent), 0, Qt::AlignVCenter);

  auto* words = column(4);
  words->addWidget(text(step.title, KelvoStyle::bodyMedium(), false, "stepTitle"));
  words->addWidget(text(step.text, KelvoStyle::small(), true, "stepText", true));
  if (!step.done && step.openSettings) {
    auto* link = linkButton(L("onboarding.openSettings"), true, "openSettings");
    QObject::connect(link, &QPushButton::clicked, this, step.openSettings);
    words->addWidget(link, 0, Qt::AlignLeft);
  }
  layout->addLayout(words, 1);
  layout->addSpacing(16);

  if (step.done) {
    layout->addWidget(accentText(step.doneTitle, "stepDone"), 0, Qt::AlignVCenter);
  } else {
    QPushButton* button = isCurrent ? primaryButton(step.actionTitle, false, "stepAction")
                                    : secondaryButton(step.actionTitle, false, "stepAction");
    button->setProperty("primary", isCurrent);
    QObject::connect(button, &QPushButton::clicked, this, step.action);
    layout->addWidget(button, 0, Qt::AlignVCenter);
    if (isCurrent) primary_ = step.action;
  }
  steps_->addWidget(widget);
}

void WelcomeWindow::pressPrimary() {
  if (auto press = primary_) press();
}

void WelcomeWindow::showEvent(QShowEvent* event) {
  // Each opening starts from a fresh reading; the desktop's change signal keeps it current.
  readPermissions();
  QWidget::showEvent(event);
}

void WelcomeWindow::closeEvent(QCloseEvent* event) {
  if (closed_) closed_();
  QWidget::closeEvent(event);
}

}  // namespace kelvo
