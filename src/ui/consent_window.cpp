#include "ui/consent_window.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "platform/localization.hpp"
#include "ui/answer_hold.hpp"
#include "ui/kelvo_style.hpp"
#include "ui/owner_focus_gate.hpp"
#include "ui/screen_placement.hpp"
#include "ui/view_kit.hpp"
#include "ui/window_stacking.hpp"

namespace kelvo {

namespace {

constexpr int kWidth = 440;
constexpr int kMargin = 24;
constexpr int kOuterSpacing = 16;
constexpr int kHeaderSpacing = 4;
constexpr int kListSpacing = 12;
constexpr int kRowSpacing = 4;

QString qt(const std::string& text) {
  return QString::fromStdString(text);
}

QLabel* text(const std::string& value, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(qt(value), parent);
  label->setFont(font);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);  // texts from the service are never markup
  return label;
}

// The style's secondary text.
void secondary(QLabel& label) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText,
                   KelvoStyle::textColor(KelvoStyle::on(KelvoStyle::Ink::secondaryLabel,
                                                        KelvoStyle::Ground::window)));
  label.setPalette(palette);
}

void colour(QLabel& label, const QColor& value) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, value);
  label.setPalette(palette);
}

// A line with a small symbol before its text.
QWidget* symbolLine(QStyle::StandardPixmap symbol, const std::string& value, const QFont& font,
                    QWidget* parent, QLabel** textOut = nullptr) {
  auto* line = new QWidget(parent);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(KelvoStyle::scale[1]);
  auto* icon = new QLabel(line);
  const int side = QFontMetrics(font).height();
  icon->setPixmap(line->style()->standardIcon(symbol).pixmap(side, side));
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* label = text(value, font, line);
  row->addWidget(label, 1);
  if (textOut) *textOut = label;
  return line;
}

// The height a label or a row takes at the content's width.
int heightOf(QWidget& widget) {
  return widget.hasHeightForWidth() ? widget.heightForWidth(kWidth - 2 * kMargin)
                                    : widget.sizeHint().height();
}

// The height of the offer most links bring, laid out as buildOffer lays it out: a platform whose
// name is a word or two, with a verified domain, asking for the screen and input.
int typicalOfferHeight() {
  const std::string name = "Acme Robotics";
  QWidget scratch;
  const int title = heightOf(*text(L("consent.platformAsks", name), KelvoStyle::title(), &scratch));
  const int domain = std::max(
      heightOf(*text(L("consent.domainVerified", "acme.example"), KelvoStyle::small(), &scratch)),
      QFontMetrics(KelvoStyle::small()).height());
  QCheckBox toggle(qt(kelvo::title(AgentScope::screen)), &scratch);
  const int note = heightOf(*text(L("consent.footer", name), KelvoStyle::small(), &scratch));
  QPushButton allow(qt(L("confirm.allow")), &scratch);
  KelvoStyle::stylePrimary(allow);
  const int header = title + kHeaderSpacing + domain;
  const int list = 2 * toggle.sizeHint().height() + kListSpacing;
  const int footer = note + kListSpacing + allow.sizeHint().height();
  return header + kOuterSpacing + list + kOuterSpacing + footer;
}

}  // namespace

ConsentWindow::ConsentWindow(LinkCoordinator& coordinator, platform::Workspace& workspace,
                             const platform::Clock& monotonic, QWidget* parent)
    : QWidget(parent), coordinator_(coordinator) {
  setObjectName("consent");
  setWindowTitle(qt(L("window.consent")));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  layout_->setSpacing(0);
  // The height follows the content; the width is fixed.
  layout_->setSizeConstraint(QLayout::SetFixedSize);
  // A link can come from any page while the owner types elsewhere: the window comes to the
  // front without taking the keyboard, so nothing typed for another window answers it.
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Kept above other windows; what counts for its answer is still its hold.
  setWindowFlag(Qt::WindowStaysOnTopHint);
  // Said once a key is dropped: how to answer without the keyboard, and how to get it.
  keysHint_ = text(L("confirm.keysHeld"), KelvoStyle::small(), this);
  keysHint_->setObjectName("keysHint");
  keysHint_->setContentsMargins(0, kListSpacing, 0, 0);
  keysHint_->setFixedWidth(kWidth - 2 * kMargin);
  secondary(*keysHint_);
  // Its room is kept while hidden, for each of its texts: the window does not grow under the
  // owner's pointer when it shows, which would start the window's answer hold again.
  std::vector<std::string> said = AnswerHold::allWords(true);
  said.push_back(L("confirm.keysHeld"));
  ViewKit::keepRoomFor(*keysHint_, kWidth - 2 * kMargin, said);
  keysHint_->hide();
  layout_->addWidget(keysHint_);
  hold_ = new AnswerHold(*this, workspace, monotonic, [this](AnswerHold::Refusal refusal) {
    keysHint_->setText(qt(AnswerHold::words(refusal, true)));
    keysHint_->show();
  });
  gate_ = new OwnerFocusGate(*this, *hold_, OwnerFocusGate::Keys::all, [this](bool held) {
    keysHint_->setText(qt(L("confirm.keysHeld")));
    keysHint_->setVisible(held);
  });
  // Return is the default action once the owner has clicked in the window: it allows as Allow's
  // click does, under the window's hold.
  for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    QObject::connect(shortcut, &QShortcut::activated, this, [this] {
      if (gate_->admitsShortcut() && allow_) allow_->click();
    });
  }
  // Escape declines, at once and whatever has the focus, as Deny does.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  QObject::connect(escape, &QShortcut::activated, this, [this] {
    if (deny_) deny_->click();
  });
  changed_ = coordinator_.signals().changed.connect([this] { refresh(); });
  // Once the owner has answered, the window goes: a denial always, a completion unless it failed
  // or a newer link began meanwhile.
  denied_ = coordinator_.signals().denied.connect([this](const std::string&, bool) { close(); });
  completed_ =
      coordinator_.signals().completed.connect([this](const std::string&) { closeIfAnswered(); });
  keepOnScreen(*this);
  refresh();
}

ConsentWindow::~ConsentWindow() = default;

bool ConsentWindow::showsOffer() const {
  return isVisible() && !isMinimized() && coordinator_.offer().has_value();
}

void ConsentWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  centreOnScreen(*this);
  raiseOnceMapped(*this);
}

void ConsentWindow::closeIfAnswered() {
  if (!coordinator_.offer() && !coordinator_.error() && !coordinator_.isWaitingForKeyring()) {
    close();
  }
}

void ConsentWindow::refresh() {
  const auto& offer = coordinator_.offer();
  const Shown now{
      offer ? std::optional(offer->token) : std::nullopt,
      !offer && coordinator_.error().has_value(), !offer && coordinator_.isWaitingForKeyring(),
      offer ? std::string() : coordinator_.keyringWaitText(), coordinator_.isChecking()};
  const bool rebuilt = shown_ != now;
  if (rebuilt) {
    shown_ = now;
    rebuild();
  }
  update();
  // New content is a new question, held afresh: centred on the screen by the size it shows at
  // (its switches set), as the window opened, unless the owner has dragged it elsewhere.
  if (rebuilt && isVisible()) {
    layout_->activate();
    centreOnScreen(*this);
    fitOnScreen(*this);
  }
  // The offer's room as shown is what the next link keeps while it is checked.
  if (offer) offerHeight_ = heightOf(*content_);
}

void ConsentWindow::rebuild() {
  // Switches are only rebuilt for another offer, so a toggle keeps the keyboard focus.
  switches_.clear();
  failure_ = nullptr;
  allow_ = nullptr;
  deny_ = nullptr;
  unlock_ = nullptr;
  delete content_.data();
  // Other content is another question: it is held as a new window is, and the owner clicks in it
  // again before keys act. An offer where none was (after "Checking the link…") has appeared;
  // one in place of another has changed.
  hold_->restart(coordinator_.offer().has_value() && !coordinator_.replacedAnother());
  gate_->restart();
  keysHint_->hide();
  content_ = new QWidget(this);
  content_->setFixedWidth(kWidth - 2 * kMargin);
  auto* outer = new QVBoxLayout(content_);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(kOuterSpacing);
  if (const auto& offer = coordinator_.offer()) {
    buildOffer(*offer);
  } else {
    buildMessage();
  }
  layout_->insertWidget(0, content_);
  content_->show();
  // The keyboard's first stop grants nothing: Deny, not a scope's switch.
  if (deny_) deny_->setFocus(Qt::OtherFocusReason);
  // Waiting for the keyring: Unlock only brings up the keyring's own prompt, so keys start there.
  if (unlock_) unlock_->setFocus(Qt::OtherFocusReason);
}

void ConsentWindow::buildMessage() {
  auto* outer = static_cast<QVBoxLayout*>(content_->layout());
  if (const auto& error = coordinator_.error()) {
    auto* box = new QWidget(content_);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kHeaderSpacing);
    column->addWidget(text(L("link.error.generic"), KelvoStyle::bodyMedium(), box));
    auto* detail = text(*error, KelvoStyle::body(), box);
    detail->setObjectName("error");
    secondary(*detail);
    column->addWidget(detail);
    outer->addWidget(box);
    return;
  }
  if (coordinator_.isWaitingForKeyring()) {
    auto* waiting = text(coordinator_.keyringWaitText(), KelvoStyle::body(), content_);
    waiting->setObjectName("keyringWait");
    outer->addWidget(waiting);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton());
    if (coordinator_.canUnlockKeyring()) {
      // The keyring's own prompt asks for its password: only when the owner presses this.
      unlock_ = new QPushButton(qt(L("status.action.unlock")), content_);
      unlock_->setObjectName("unlock");
      unlock_->setAutoDefault(false);
      KelvoStyle::stylePrimary(*unlock_);
      QObject::connect(unlock_, &QPushButton::clicked, this,
                       [this] { coordinator_.unlockKeyring(); });
      buttons->addWidget(unlock_);
    }
    outer->addLayout(buttons);
    return;
  }
  if (coordinator_.isChecking()) {
    buildChecking();
    return;
  }
  auto* none = text(L("consent.noRequest"), KelvoStyle::body(), content_);
  secondary(*none);
  outer->addWidget(none);
}

void ConsentWindow::buildChecking() {
  auto* outer = static_cast<QVBoxLayout*>(content_->layout());
  auto* header = new QWidget(content_);
  auto* headerColumn = new QVBoxLayout(header);
  headerColumn->setContentsMargins(0, 0, 0, 0);
  headerColumn->setSpacing(kHeaderSpacing);
  auto* checking = text(L("consent.checking"), KelvoStyle::title(), header);
  checking->setObjectName("checking");
  headerColumn->addWidget(checking);
  auto* detail = text(L("consent.checkingDetail"), KelvoStyle::small(), header);
  secondary(*detail);
  headerColumn->addWidget(detail);
  outer->addWidget(header);
  outer->addStretch(1);
  // Where the offer's Deny comes: the owner's way out is in one place from the start.
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cancelButton());
  buttons->addStretch(1);
  outer->addLayout(buttons);
  // The room of the offer that comes next, so that it takes the window's place without moving it.
  content_->setMinimumHeight(offerHeight_.value_or(typicalOfferHeight()));
}

QPushButton* ConsentWindow::cancelButton() {
  // The owner may give up the link rather than wait: it ends with the window.
  auto* cancel = new QPushButton(qt(L("common.cancel")), content_);
  cancel->setObjectName("cancelWait");
  cancel->setAutoDefault(false);
  KelvoStyle::styleSecondary(*cancel);
  QObject::connect(cancel, &QPushButton::clicked, this, [this] {
    coordinator_.cancel();
    close();
  });
  return cancel;
}

void ConsentWindow::buildOffer(const LinkOffer& offer) {
  auto* outer = static_cast<QVBoxLayout*>(content_->layout());

  // Who asks, and whether the service vouches for its domain.
  auto* header = new QWidget(content_);
  auto* headerColumn = new QVBoxLayout(header);
  headerColumn->setContentsMargins(0, 0, 0, 0);
  headerColumn->setSpacing(kHeaderSpacing);
  auto* title =
      text(offer.isPersonal ? L("consent.personal") : L("consent.platformAsks", offer.platformName),
           KelvoStyle::title(), header);
  title->setObjectName("title");
  headerColumn->addWidget(title);
  if (offer.verifiedDomain) {
    QLabel* domain = nullptr;
    headerColumn->addWidget(symbolLine(QStyle::SP_DialogApplyButton,
                                       L("consent.domainVerified", *offer.verifiedDomain),
                                       KelvoStyle::small(), header, &domain));
    colour(*domain, KelvoStyle::textColor(
                        KelvoStyle::on(KelvoStyle::Ink::link, KelvoStyle::Ground::window)));
    domain->setObjectName("domain");
  } else if (!offer.isPersonal) {
    QLabel* domain = nullptr;
    headerColumn->addWidget(symbolLine(QStyle::SP_MessageBoxWarning, L("consent.domainUnverified"),
                                       KelvoStyle::smallMedium(), header, &domain));
    domain->setObjectName("domain");
  }
  outer->addWidget(header);

  if (coordinator_.replacedAnother()) {
    QLabel* changed = nullptr;
    outer->addWidget(symbolLine(QStyle::SP_MessageBoxWarning, L("consent.requestChanged"),
                                KelvoStyle::smallMedium(), content_, &changed));
    changed->setObjectName("requestChanged");
  }

  // One switch per requested scope, in the offer's order.
  auto* list = new QWidget(content_);
  auto* listColumn = new QVBoxLayout(list);
  listColumn->setContentsMargins(0, 0, 0, 0);
  listColumn->setSpacing(kListSpacing);
  for (auto scope : offer.requestedScopes) {
    auto* row = new QWidget(list);
    auto* rowColumn = new QVBoxLayout(row);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(kRowSpacing);
    auto* toggle = new QCheckBox(qt(kelvo::title(scope)), row);
    toggle->setObjectName(QString::fromLatin1(json::rawValue(scope).data(),
                                              static_cast<int>(json::rawValue(scope).size())));
    toggle->setEnabled(scope != AgentScope::screen);
    // Ticking grants, whatever ticked it (a click, Space, a screen reader's toggle) and only
    // under the hold; unticking takes back at once. What the switch shows is what is granted.
    hold_->guard(*toggle, [toggle] { return !toggle->isChecked(); });
    QObject::connect(toggle, &QCheckBox::toggled, this, [this, scope, toggle](bool on) {
      if (on != coordinator_.granted().contains(scope) && (!on || hold_->admits(*toggle))) {
        coordinator_.setGranted(scope, on);
      }
      update();
    });
    rowColumn->addWidget(toggle);
    if (scope == AgentScope::shell) {
      rowColumn->addWidget(text(L("consent.shellWarning"), KelvoStyle::smallMedium(), row));
    } else if (scope == AgentScope::files) {
      auto* note = text(L("consent.filesNote"), KelvoStyle::small(), row);
      secondary(*note);
      rowColumn->addWidget(note);
    }
    listColumn->addWidget(row);
    // A scope asked twice shares one switch.
    switches_.emplace(scope, toggle);
  }
  auto* warning = symbolLine(QStyle::SP_MessageBoxInformation, L("consent.bypassWarning"),
                             KelvoStyle::smallMedium(), list);
  warning->setObjectName("bypassWarning");
  // The switches show and hide it: its line stays reserved, so that nothing below it moves
  // under the owner's pointer.
  if (std::any_of(offer.requestedScopes.begin(), offer.requestedScopes.end(), bypassesHiddenApps)) {
    QSizePolicy policy = warning->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    warning->setSizePolicy(policy);
  }
  listColumn->addWidget(warning);
  outer->addWidget(list);

  // What the owner can change later, then the answer.
  auto* footer = new QWidget(content_);
  auto* footerColumn = new QVBoxLayout(footer);
  footerColumn->setContentsMargins(0, 0, 0, 0);
  footerColumn->setSpacing(kListSpacing);
  auto* note = text(L("consent.footer", offer.platformName), KelvoStyle::small(), footer);
  secondary(*note);
  footerColumn->addWidget(note);
  auto* buttons = new QHBoxLayout;
  deny_ = new QPushButton(qt(L("confirm.deny")), footer);
  deny_->setObjectName("deny");
  deny_->setAutoDefault(false);
  KelvoStyle::styleSecondary(*deny_);
  QObject::connect(deny_, &QPushButton::clicked, this, [this] { coordinator_.cancel(); });
  allow_ = new QPushButton(qt(L("confirm.allow")), footer);
  allow_->setObjectName("allow");
  allow_->setAutoDefault(false);
  KelvoStyle::stylePrimary(*allow_);
  hold_->guard(*allow_);
  QObject::connect(allow_, &QPushButton::clicked, this, [this] {
    if (hold_->admits(*allow_)) allow();
  });
  buttons->addWidget(deny_);
  buttons->addStretch(1);
  buttons->addWidget(allow_);
  footerColumn->addLayout(buttons);
  // A failed completion's reason goes under the buttons, which stay where the owner pressed.
  failure_ = text("", KelvoStyle::small(), footer);
  failure_->setObjectName("error");
  failure_->hide();
  footerColumn->addWidget(failure_);
  outer->addWidget(footer);
}

void ConsentWindow::update() {
  if (!coordinator_.offer()) return;
  const auto& granted = coordinator_.granted();
  bool bypass = false;
  for (auto& [scope, toggle] : switches_) {
    const QSignalBlocker quiet(toggle);
    toggle->setChecked(granted.contains(scope));
  }
  for (auto scope : granted) bypass = bypass || bypassesHiddenApps(scope);
  if (auto* warning = content_->findChild<QWidget*>("bypassWarning")) warning->setVisible(bypass);
  allow_->setEnabled(!coordinator_.isBusy() && granted.contains(AgentScope::screen));
  // A failed completion leaves the offer on show: its reason shows under it.
  failure_->setText(qt(coordinator_.error().value_or("")));
  failure_->setVisible(coordinator_.error().has_value());
}

void ConsentWindow::allow() {
  const auto& granted = coordinator_.granted();
  coordinator_.complete(std::vector<AgentScope>(granted.begin(), granted.end()));
}

bool ConsentWindow::perform(std::string_view command) {
  // The owner's own word: it has read the offer, so the window's hold does not apply.
  if (command == "allow") {
    if (allow_ && allow_->isEnabled()) allow();
    return true;
  }
  if (command == "deny" || command == "unlock") {
    QPushButton* button = command == "deny" ? deny_ : unlock_;
    if (button) button->click();
    return true;
  }
  if (command == "cancelWait") {
    if (auto* cancel = findChild<QPushButton*>(QStringLiteral("cancelWait"))) cancel->click();
    return true;
  }
  constexpr std::string_view kSwitch = "switch ";
  if (!command.starts_with(kSwitch)) return false;
  command.remove_prefix(kSwitch.size());
  const auto space = command.find(' ');
  if (space == std::string_view::npos) return false;
  const auto scope = agentScopeFromRawValue(command.substr(0, space));
  const auto value = command.substr(space + 1);
  if (!scope || (value != "on" && value != "off")) return false;
  auto found = switches_.find(*scope);
  if (found != switches_.end() && found->second->isEnabled()) {
    coordinator_.setGranted(*scope, value == "on");
  }
  return true;
}

}  // namespace kelvo
