#include "ui/posted_input_filter.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <cstdint>
#include <optional>

namespace kelvo {

namespace {

using Button = platform::InputEvents::Button;

std::optional<Button> postedButton(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return Button::left;
    case Qt::RightButton:
      return Button::right;
    case Qt::MiddleButton:
      return Button::middle;
    default:
      return std::nullopt;  // never posted for an agent
  }
}

}  // namespace

PostedInputFilter::PostedInputFilter(platform::AgentInputRecord& record, QObject* parent)
    : ApplicationFilter(parent), record_(record) {}

bool PostedInputFilter::eventFilter(QObject* watched, QEvent* event) {
  // Input reaches the native window first, then the widget that takes it: judged once, there.
  if (!watched->isWindowType()) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
      return pointerEvent(*event);
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      return keyEvent(*event);
    default:
      return false;
  }
}

bool PostedInputFilter::pointerEvent(QEvent& event) {
  const auto& mouse = static_cast<const QMouseEvent&>(event);
  const Qt::MouseButton button = mouse.button();
  const bool droppedBefore = dropped_.testFlag(button);
  switch (event.type()) {
    case QEvent::MouseButtonPress: {
      const auto posted = postedButton(button);
      // On X11 the event's time stamp is the server's time of the press.
      const bool ours =
          posted && record_.takePostedPress(static_cast<std::uint32_t>(mouse.timestamp()), *posted);
      dropped_.setFlag(button, ours);
      return ours;
    }
    case QEvent::MouseButtonDblClick:
      // Follows the press it doubles, which decided.
      return droppedBefore;
    default:
      dropped_.setFlag(button, false);
      return droppedBefore;
  }
}

bool PostedInputFilter::keyEvent(QEvent& event) {
  const auto& key = static_cast<const QKeyEvent&>(event);
  // On X11 the scan code is the key's code and the time stamp the server's time of the press.
  const quint32 code = key.nativeScanCode();
  const auto time = static_cast<std::uint32_t>(key.timestamp());
  switch (event.type()) {
    case QEvent::ShortcutOverride:
      // The key's turn at the window's shortcuts, before it is delivered: taken by the window, so
      // that no shortcut acts on it; the press itself decides below.
      if (!record_.isPostedKey(time, code, /*take=*/false)) return false;
      event.accept();
      return true;
    case QEvent::KeyPress:
      if (key.isAutoRepeat() && droppedKeys_.contains(code)) return true;
      if (!record_.isPostedKey(time, code, /*take=*/true)) return false;
      droppedKeys_.insert(code);
      return true;
    default:
      return droppedKeys_.erase(code) > 0;
  }
}

}  // namespace kelvo
