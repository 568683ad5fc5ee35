#include "ui/answer_hold.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "platform/localization.hpp"

namespace kelvo {

namespace {

using State = platform::WindowVisibility::State;

// A stamp that would put a press further back than this is of another clock: judged on arrival.
constexpr std::chrono::milliseconds kBelievedAge{10'000};

}  // namespace

std::string AnswerHold::words(Refusal refusal, bool declinable) {
  switch (refusal) {
    case Refusal::covered:
      return L(declinable ? "confirm.covered" : "hold.covered");
    case Refusal::justShown:
      return L("confirm.clickAgain");
    case Refusal::renewed:
      return L("hold.requestChanged");
    case Refusal::arrived:
      return L("hold.requestAppeared");
    case Refusal::unseen:
      return L("hold.unseen");
    case Refusal::changed:
      return L("hold.changed");
    case Refusal::appeared:
      return L("hold.appeared");
    case Refusal::doubleClick:
      return L("hold.doubleClick");
  }
  return {};
}

std::vector<std::string> AnswerHold::allWords(bool declinable) {
  std::vector<std::string> all;
  for (auto refusal :
       {Refusal::covered, Refusal::justShown, Refusal::renewed, Refusal::arrived, Refusal::unseen,
        Refusal::changed, Refusal::appeared, Refusal::doubleClick}) {
    all.push_back(words(refusal, declinable));
  }
  return all;
}

AnswerHold::AnswerHold(QWidget& window, platform::Workspace& workspace,
                       const platform::Clock& monotonic, Refused refused)
    : QObject(&window),
      window_(window),
      workspace_(workspace),
      monotonic_(monotonic),
      refused_(std::move(refused)) {
  window_.installEventFilter(this);
  watchHandle();
  if (window_.isVisible()) follow();
}

AnswerHold::~AnswerHold() {
  forget();
}

AnswerHold& AnswerHold::of(QWidget& window, platform::Workspace& workspace,
                           const platform::Clock& monotonic, Refused refused) {
  for (QObject* child : window.children()) {
    if (auto* hold = dynamic_cast<AnswerHold*>(child)) {
      if (refused) hold->refused_ = std::move(refused);
      return *hold;
    }
  }
  return *new AnswerHold(window, workspace, monotonic, std::move(refused));
}

void AnswerHold::guard(QWidget& control, std::function<bool()> grants) {
  const auto [entry, added] = guarded_.try_emplace(&control);
  entry->second.grants = std::move(grants);
  // Whatever draws the control may change what it says: its labels as well as itself.
  QList<QWidget*> drawn = control.findChildren<QWidget*>();
  drawn.prepend(&control);
  for (QWidget* widget : drawn) {
    if (drawnFor_.contains(widget)) continue;
    drawnFor_.emplace(widget, &control);
    widget->installEventFilter(this);
    QObject::connect(widget, &QObject::destroyed, this, [this](QObject* gone) {
      drawnFor_.erase(gone);
      const auto found = guarded_.find(static_cast<QWidget*>(gone));
      if (found != guarded_.end()) guarded_.erase(found);
    });
  }
  // Already on show: what it shows counts from now.
  if (added && control.isVisible()) (void)freshen(control);
}

void AnswerHold::restart(bool arrived) {
  restartedAt_ = monotonic_.now();
  arrived_ = arrived;
}

bool AnswerHold::grants(QWidget& control) const {
  const auto found = guarded_.find(&control);
  return found != guarded_.end() && (!found->second.grants || found->second.grants());
}

QWidget* AnswerHold::guardedAt(QWidget* widget) const {
  for (; widget != nullptr && widget != &window_; widget = widget->parentWidget()) {
    if (guarded_.contains(widget)) return widget;
  }
  return nullptr;
}

AnswerHold::Look AnswerHold::lookOf(const QWidget& control) const {
  Look look;
  if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) {
    look.words = button->text();
  }
  for (const QLabel* label : control.findChildren<QLabel*>()) {
    if (label->isVisibleTo(&control)) look.words += QLatin1Char('\n') + label->text();
  }
  // What the words alone do not tell (whose row it is).
  look.words += QLatin1Char('\n') + control.property(kMeaning).toString();
  look.enabled = control.isEnabled();
  look.place = QRect(control.mapTo(&window_, QPoint(0, 0)), control.size());
  return look;
}

AnswerHold::Guarded& AnswerHold::freshen(QWidget& control) {
  Guarded& guarded = guarded_.at(&control);
  Look look = lookOf(control);
  if (guarded.look != look) {
    // A control shown anew starts its second, whatever went before it in its place: the owner
    // cannot have seen it there.
    guarded.appeared = !guarded.look;
    guarded.since = monotonic_.now();
    guarded.look = std::move(look);
    // A control that has just become one that grants keeps no keyboard focus: a key meant for
    // what it was must not grant.
    if (control.hasFocus() && (!guarded.grants || guarded.grants())) {
      QMetaObject::invokeMethod(
          &control,
          [focused = QPointer<QWidget>(&control)] {
            if (focused && focused->hasFocus()) focused->clearFocus();
          },
          Qt::QueuedConnection);
    }
  }
  return guarded;
}

std::optional<platform::Duration> AnswerHold::shownSince(QWidget& control) {
  if (!guarded_.contains(&control) || !control.isVisible()) return std::nullopt;
  return freshen(control).since;
}

void AnswerHold::setSection(QWidget& control, std::initializer_list<QObject*> parts) {
  QVariantList section;
  // Held weakly: a part that went is never read.
  for (QObject* part : parts) section.append(QVariant::fromValue(QPointer<QObject>(part)));
  control.setProperty(kSection, section);
}

std::optional<base::Rect> AnswerHold::sectionOf(const QWidget& control) const {
  const QVariantList parts = control.property(kSection).toList();
  if (parts.isEmpty()) return std::nullopt;
  // Where `part` lies in the window: a widget's own rectangle, a layout's in the widget it lays
  // out; none for a part that went, is hidden or lies in another window.
  const auto placeOf = [&](QObject* part) -> std::optional<QRect> {
    if (auto* widget = qobject_cast<QWidget*>(part)) {
      if (!widget->isVisible() || (widget != &window_ && !window_.isAncestorOf(widget))) {
        return std::nullopt;
      }
      return QRect(widget->mapTo(&window_, QPoint(0, 0)), widget->size());
    }
    auto* layout = qobject_cast<QLayout*>(part);
    QWidget* holder = layout != nullptr ? layout->parentWidget() : nullptr;
    if (holder == nullptr || (holder != &window_ && !window_.isAncestorOf(holder))) {
      return std::nullopt;
    }
    return layout->geometry().translated(holder->mapTo(&window_, QPoint(0, 0)));
  };
  QRect section;
  for (const QVariant& part : parts) {
    const auto place = placeOf(part.value<QPointer<QObject>>().data());
    // A part that went leaves the whole window to count.
    if (!place) return std::nullopt;
    section |= *place;
  }
  return base::Rect{static_cast<double>(section.x()), static_cast<double>(section.y()),
                    static_cast<double>(section.width()), static_cast<double>(section.height())};
}

std::optional<AnswerHold::Refusal> AnswerHold::windowRefusal(QWidget* control,
                                                             platform::Duration at, bool catchUp) {
  follow();
  if (followed_ == 0) return Refusal::justShown;
  const auto shown = workspace_.visibility(followed_, catchUp,
                                           control != nullptr ? sectionOf(*control) : std::nullopt);
  switch (shown.state) {
    case State::unknown:
      return Refusal::unseen;
    case State::hidden:
      return Refusal::justShown;
    case State::covered:
      return Refusal::covered;
    case State::whole:
      break;
  }
  // Over it at the press or within the hold before: a window the press raised this one above
  // went after the press.
  if (shown.coveredUntil && at - *shown.coveredUntil < kHold) return Refusal::covered;
  // New content in a window on show (which may have grown for it): the request is what is new.
  if (restartedAt_ && at - *restartedAt_ < kHold && followedAt_ && *restartedAt_ > *followedAt_) {
    return arrived_ ? Refusal::arrived : Refusal::renewed;
  }
  // Content set before it showed counts from the showing.
  if (!shown.since || at - *shown.since < kHold) return Refusal::justShown;
  return std::nullopt;
}

std::optional<AnswerHold::Refusal> AnswerHold::judge(QWidget& control, platform::Duration at,
                                                     bool catchUp) {
  if (const auto refusal = windowRefusal(&control, at, catchUp)) return refusal;
  if (const Guarded& guarded = freshen(control); at - guarded.since < kHold) {
    return guarded.appeared ? Refusal::appeared : Refusal::changed;
  }
  return std::nullopt;
}

void AnswerHold::tell(Refusal refusal) {
  if (refused_) refused_(refusal);
}

bool AnswerHold::admits(QWidget& control) {
  if (!guarded_.contains(&control)) return true;
  const auto refusal = judge(control, monotonic_.now(), true);
  if (refusal) tell(*refusal);
  return !refusal;
}

AnswerHold::Press& AnswerHold::pressOf(const QMouseEvent& event) {
  const std::uint64_t stamp = event.timestamp();
  // Each filter of the window asks of the same press, and a double click's press and its
  // double-click event carry one stamp: each press is judged once.
  if (lastPress_ && lastPress_->stamp == stamp) return *lastPress_;
  Press press;
  press.stamp = stamp;
  const auto interval = static_cast<std::uint64_t>(QApplication::doubleClickInterval());
  press.sequel = lastPress_ && stamp >= lastPress_->stamp && stamp - lastPress_->stamp <= interval;
  // When it was made, by the server's clock; a press the main thread takes late is judged so.
  const auto now = monotonic_.now();
  press.at = now;
  follow();
  if (followed_ != 0) {
    const auto made = workspace_.serverStampOn(followed_, static_cast<std::uint32_t>(stamp));
    if (made && *made <= now && now - *made <= kBelievedAge) press.at = *made;
  }
  lastPress_ = press;
  return *lastPress_;
}

bool AnswerHold::clickCounts(const QMouseEvent& event) {
  Press& press = pressOf(event);
  if (!press.click) {
    QWidget* control =
        guardedAt(window_.childAt(window_.mapFromGlobal(event.globalPosition().toPoint())));
    press.click = !press.sequel && !windowRefusal(control, press.at, false);
  }
  return *press.click;
}

void AnswerHold::follow() {
  const auto id = static_cast<std::uint64_t>(window_.internalWinId());
  if (id == followed_) return;
  forget();
  followed_ = id;
  // The window's time counts from when it shows whole.
  if (followed_ != 0) {
    workspace_.followVisibility(followed_, monotonic_);
    followedAt_ = monotonic_.now();
  }
}

void AnswerHold::forget() {
  if (followed_ != 0) workspace_.forgetVisibility(followed_);
  followed_ = 0;
  followedAt_.reset();
}

void filterNativeWindow(QWidget& window, QPointer<QWindow>& handle, QObject& filter) {
  QWindow* now = window.windowHandle();
  if (now == handle.data()) return;
  if (handle) handle->removeEventFilter(&filter);
  handle = now;
  if (handle) handle->installEventFilter(&filter);
}

// Presses reach the native window before any widget of the window.
void AnswerHold::watchHandle() {
  filterNativeWindow(window_, handle_, *this);
}

bool AnswerHold::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_) {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::WinIdChange:
        watchHandle();
        follow();
        break;
      case QEvent::Hide:
        forget();
        break;
      default:
        break;
    }
    // The window is a guarded control's too only in tests; it is drawn as one below.
    if (!drawnFor_.contains(watched)) return false;
  }
  if (const auto drawn = drawnFor_.find(watched); drawn != drawnFor_.end()) {
    QWidget& control = *drawn->second;
    switch (event->type()) {
      case QEvent::Paint:
        // What is drawn now is what the owner sees from now.
        (void)freshen(control);
        return false;
      case QEvent::Hide:
        // Hidden, itself or with what holds it: shown again, the owner has not seen it since.
        if (watched == &control) guarded_.at(&control).look.reset();
        return false;
      case QEvent::DynamicPropertyChange:
        // What the owner reads beside it changed (a row renamed): it counts from now.
        if (watched == &control && control.isVisible() &&
            static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == kMeaning) {
          (void)freshen(control);
        }
        return false;
      default:
        break;
    }
  }
  if (watched != handle_.data()) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const auto& mouse = static_cast<const QMouseEvent&>(*event);
      Press& press = pressOf(mouse);
      QWidget* control =
          guardedAt(window_.childAt(window_.mapFromGlobal(mouse.globalPosition().toPoint())));
      if (control == nullptr) return false;
      const Guarded& guarded = guarded_.at(control);
      if (guarded.grants && !guarded.grants()) return false;
      if (!press.counts) {
        const auto refusal =
            press.sequel ? std::optional(Refusal::doubleClick) : judge(*control, press.at, true);
        press.counts = !refusal;
        if (refusal) tell(*refusal);
      }
      if (*press.counts) return false;
      // Dropped with its release: the control never goes down.
      dropRelease_ = true;
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (!dropRelease_) return false;
      dropRelease_ = false;
      return true;
    default:
      return false;
  }
}

}  // namespace kelvo
