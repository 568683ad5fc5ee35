#include "ui/tray_presence.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <utility>

namespace kelvo {

TrayPresence::TrayPresence(std::function<void(bool present)> changed)
    : changed_(std::move(changed)) {
  // Asking once is what starts the X11 platform's watch of the tray selection, whose changes its
  // native interface signals from then on (by name: the signal is the platform plugin's own).
  present_ = QSystemTrayIcon::isSystemTrayAvailable();
  // The native interface is a QObject whose class is declared only in Qt's private headers: it
  // derives from QObject alone, so its address is its QObject's.
  auto* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface());
  if (native != nullptr &&
      native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") >= 0) {
    QObject::connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), this,
                     SLOT(trayWindowChanged()));
  }
}

void TrayPresence::trayWindowChanged() {
  const bool present = QSystemTrayIcon::isSystemTrayAvailable();
  if (present == std::exchange(present_, present)) return;
  if (changed_) changed_(present);
}

}  // namespace kelvo
