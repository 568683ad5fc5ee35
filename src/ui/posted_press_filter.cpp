#include "ui/posted_press_filter.hpp"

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

PostedPressFilter::PostedPressFilter(platform::AgentInputRecord& record, QObject* parent)
    : ApplicationFilter(parent), record_(record) {}

bool PostedPressFilter::eventFilter(QObject* watched, QEvent* event) {
  // A press reaches the native window first, then the widget under it: judged once, there.
  if (!watched->isWindowType()) return false;
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
      type != QEvent::MouseButtonRelease) {
    return false;
  }
  const auto* mouse = static_cast<QMouseEvent*>(event);
  const Qt::MouseButton button = mouse->button();
  const bool droppedBefore = dropped_.testFlag(button);
  switch (type) {
    case QEvent::MouseButtonPress: {
      const auto posted = postedButton(button);
      // On X11 the event's time stamp is the server's time of the press.
      const bool ours = posted && record_.takePostedPress(
                                      static_cast<std::uint32_t>(mouse->timestamp()), *posted);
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

}  // namespace kelvo
