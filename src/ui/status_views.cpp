#include "ui/status_views.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTransform>
#include <QVBoxLayout>

#include "app/agent_state.hpp"
#include "app/update/updater.hpp"
#include "platform/localization.hpp"
#include "ui/activity_presentation.hpp"
#include "ui/answer_hold.hpp"
#include "ui/interface_services.hpp"
#include "ui/kelvo_mark.hpp"
#include "ui/kelvo_style.hpp"
#include "ui/owner_focus_gate.hpp"
#include "ui/symbols.hpp"
#include "ui/view_kit.hpp"
#include "ui/wrapped_text.hpp"

namespace kelvo {

using namespace ViewKit;

namespace {

// A text of a full activity row: wrapped, never cut.
QLabel* wrapped(const std::string& value, const QFont& font, bool secondary, const char* name) {
  return styleText(new WrappedLabel(qt(value), font), font, secondary, name);
}

}  // namespace

using KelvoStyle::Ground;
using KelvoStyle::Ink;

StatusHeader::StatusHeader(bool compact, QWidget* parent) : QWidget(parent), compact_(compact) {
  auto* layout = row(compact ? 12 : 16);
  setLayout(layout);
  mark_ = new QLabel;
  mark_->setObjectName(QStringLiteral("mark"));
  layout->addWidget(mark_, 0, Qt::AlignVCenter);
  auto* texts = column(4);
  auto* titleRow = row(4);
  const QFont titleFont = compact ? KelvoStyle::bodyMedium() : KelvoStyle::title();
  problem_ = symbol("exclamationmark.circle", compact ? 13 : 17, primaryColor());
  title_ = text({}, titleFont, false, "statusTitle");
  titleRow->addWidget(problem_);
  titleRow->addWidget(title_, 1);
  texts->addLayout(titleRow);
  detail_ = text({}, compact ? KelvoStyle::small() : KelvoStyle::body(), true, "statusDetail",
                 /*wrap=*/true);
  texts->addWidget(detail_);
  layout->addLayout(texts, 1);
}

void StatusHeader::setStatus(const AgentStatus& status) {
  const int size = compact_ ? 24 : 32;
  const QColor color = status.isProblem ? secondaryColor() : primaryColor();
  mark_->setPixmap(QPixmap::fromImage(KelvoMark::image(status.mark, size, color)));
  mark_->setProperty("markState", static_cast<int>(status.mark));
  mark_->setFixedSize(size, size);
  problem_->setVisible(status.isProblem);
  title_->setText(qt(status.title));
  detail_->setText(qt(status.detail));
  detail_->setVisible(!status.detail.empty());
}

ActivityRow::ActivityRow(const ActivityEntry& entry, bool compact, bool expanded,
                         std::function<void()> toggle, QWidget* parent)
    : QWidget(parent),
      canExpand_(!compact && ActivityPresentation::hasDetail(entry)),
      toggle_(std::move(toggle)) {
  setObjectName(QStringLiteral("activityRow"));
  setProperty("entryId", qt(entry.id));
  auto* layout = row(12);
  layout->setContentsMargins(0, compact ? 8 : 12, 0, compact ? 8 : 12);
  setLayout(layout);
  layout->addWidget(symbol(ActivityPresentation::symbol(entry), 13, primaryColor()), 0,
                    Qt::AlignTop);
  auto* texts = column(4);
  auto* first = row(8);
  // Compact rows are a glance, one line each; the full rows wrap their texts so that the whole
  // entry shows at any width, the time and the chevron staying on the first line.
  QLabel* summary = compact ? text(entry.summary, KelvoStyle::body(), false, "summary")
                            : wrapped(entry.summary, KelvoStyle::body(), false, "summary");
  summary->setMinimumWidth(40);
  first->addWidget(summary, 1);
  const int firstLine = QFontMetrics(KelvoStyle::body()).height();
  QFont timeFont = KelvoStyle::small();
  timeFont.setStyleHint(QFont::Monospace);
  auto* time = text(ActivityPresentation::time(entry.at), timeFont, true, "time");
  time->setMinimumHeight(firstLine);
  first->addWidget(time, 0, Qt::AlignTop);
  if (canExpand_) {
    QPixmap chevron = Symbols::pixmap(QStringLiteral("chevron.right"), 11, secondaryColor());
    if (expanded) chevron = chevron.transformed(QTransform().rotate(90));
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("chevron"));
    label->setProperty("expanded", expanded);
    label->setPixmap(chevron);
    label->setMinimumHeight(firstLine);
    first->addWidget(label, 0, Qt::AlignTop);
  }
  texts->addLayout(first);
  if (!compact) {
    texts->addWidget(
        wrapped(ActivityPresentation::subtitle(entry), KelvoStyle::small(), true, "subtitle"));
  }
  if (expanded && ActivityPresentation::hasDetail(entry)) {
    QLabel* detail = nullptr;
    if (ActivityPresentation::detailIsCode(entry)) {
      QFont code = KelvoStyle::small();
      code.setFamily(QStringLiteral("monospace"));
      code.setStyleHint(QFont::Monospace);
      detail = text(*entry.detail, code, false, "detail", true);
      detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
      const QColor ink = KelvoStyle::textColor(KelvoStyle::on(Ink::label, Ground::wash));
      detail->setStyleSheet(
          QStringLiteral("color: %1; background: %2; border-radius: %3px; padding: 8px;")
              .arg(ink.name(), KelvoStyle::groundColor(Ground::wash).name())
              .arg(KelvoStyle::radiusSmall));
      detail->setProperty("code", true);
    } else {
      detail = text(*entry.detail, KelvoStyle::small(), true, "detail", true);
      detail->setProperty("code", false);
    }
    texts->addSpacing(4);
    texts->addWidget(detail);
  }
  layout->addLayout(texts, 1);
  if (canExpand_) setCursor(Qt::PointingHandCursor);
}

void ActivityRow::press() {
  if (canExpand_ && toggle_) toggle_();
}

void ActivityRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) press();
}

void styleFilterChip(QPushButton& button, bool selected) {
  button.setFont(selected ? KelvoStyle::smallMedium() : KelvoStyle::small());
  button.setCheckable(true);
  button.setChecked(selected);
  // Selected: text on the wash; otherwise secondary text on the window.
  const QColor text =
      selected ? KelvoStyle::textColor(KelvoStyle::on(Ink::label, Ground::wash)) : secondaryColor();
  const QColor wash = selected ? KelvoStyle::groundColor(Ground::wash) : QColor(Qt::transparent);
  button.setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: %1px; "
                                      "padding: 4px 8px; color: rgba(%2,%3,%4,%5); "
                                      "background: rgba(%6,%7,%8,%9); }")
                           .arg(KelvoStyle::radiusSmall)
                           .arg(text.red())
                           .arg(text.green())
                           .arg(text.blue())
                           .arg(text.alphaF(), 0, 'f', 3)
                           .arg(wash.red())
                           .arg(wash.green())
                           .arg(wash.blue())
                           .arg(wash.alphaF(), 0, 'f', 3));
}

namespace StatusActions {

bool grants(AgentStatus::Action action) {
  return action == AgentStatus::Action::resume || action == AgentStatus::Action::restart;
}

void perform(AgentStatus::Action action, InterfaceServices& services, AnswerHold* hold,
             QWidget* control) {
  const auto call = [](const std::function<void()>& f) {
    if (f) f();
  };
  // Giving power back keeps the hold; pausing and quitting act at once.
  if (grants(action) && hold != nullptr && control != nullptr && !hold->admits(*control)) return;
  switch (action) {
    case AgentStatus::Action::pause:
    case AgentStatus::Action::resume:
      call(services.pausingFromInterface);
      services.state.setPaused(action == AgentStatus::Action::pause);
      return;
    case AgentStatus::Action::reconnectNow:
      call(services.reconnectNow);
      return;
    case AgentStatus::Action::relink:
      call(services.relink);
      return;
    case AgentStatus::Action::connect:
      if (services.openUrl) services.openUrl(services.consoleURL);
      return;
    case AgentStatus::Action::permissions:
      if (services.openWindow) services.openWindow("welcome");
      return;
    case AgentStatus::Action::update:
      if (services.updater) services.updater->checkNow();
      return;
    case AgentStatus::Action::unlock:
      call(services.unlockKeyring);
      return;
    case AgentStatus::Action::restart:
      call(services.restart);
      return;
    case AgentStatus::Action::quit:
      call(services.quit);
      return;
    case AgentStatus::Action::none:
      return;
  }
}

AnswerHold* holdGranting(QPushButton& button, InterfaceServices& services,
                         std::function<AgentStatus::Action()> current,
                         std::function<void(std::string words)> refused) {
  if (services.workspace == nullptr || services.monotonic == nullptr) return nullptr;
  QWidget& window = *button.window();
  AnswerHold& hold = AnswerHold::of(window, *services.workspace, *services.monotonic,
                                    [refused](AnswerHold::Refusal refusal) {
                                      if (refused) refused(AnswerHold::words(refusal, false));
                                    });
  hold.guard(button, [current = std::move(current)] { return grants(current()); });
  OwnerFocusGate::of(window, hold, OwnerFocusGate::Keys::granting);
  return &hold;
}

}  // namespace StatusActions

}  // namespace kelvo
