#include "ui/own_window_registration.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>

namespace kelvo {

namespace {

// The native window's id, without creating one: none until the window has a native window.
std::optional<std::uint64_t> nativeId(const QWindow& window) {
  if (window.handle() == nullptr) return std::nullopt;
  return static_cast<std::uint64_t>(window.winId());
}

}  // namespace

OwnWindowRegistration::OwnWindowRegistration(platform::Workspace& workspace, QObject* parent)
    : ApplicationFilter(parent), workspace_(workspace) {
  for (QWindow* window : QGuiApplication::allWindows()) {
    if (const auto id = nativeId(*window)) workspace_.setOwnWindow(*id, true);
  }
}

bool OwnWindowRegistration::eventFilter(QObject* watched, QEvent* event) {
  if (!watched->isWindowType()) return false;
  const auto& window = *static_cast<QWindow*>(watched);
  switch (event->type()) {
    case QEvent::PlatformSurface: {
      const auto id = nativeId(window);
      if (!id) break;
      const auto change = static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType();
      const bool created = change == QPlatformSurfaceEvent::SurfaceCreated;
      workspace_.setOwnWindow(*id, created);
      if (created && window.type() == Qt::Popup) workspace_.setOwnPopupShown(*id, false);
      break;
    }
    case QEvent::Show:
      // Also for a window whose native window was made before this filter was installed. A
      // pop-up counts as showing from before it maps (it takes the input as soon as it does)
      // until after it is unmapped.
      if (const auto id = nativeId(window)) {
        workspace_.setOwnWindow(*id, true);
        if (window.type() == Qt::Popup) workspace_.setOwnPopupShown(*id, true);
      }
      break;
    case QEvent::Hide:
      if (const auto id = nativeId(window); id && window.type() == Qt::Popup) {
        workspace_.setOwnPopupShown(*id, false);
      }
      break;
    default:
      break;
  }
  return false;
}

}  // namespace kelvo
