#pragma once

#include <QObject>
#include <functional>

namespace kelvo {

// Whether the desktop has a notification area (a tray) now, and a call each time one comes or
// goes: a panel started after the program (both started at login) or restarted brings its tray
// later, and the program's icon belongs in it then. The display server tells of a tray coming
// (the tray's manager announcement) and going (its window destroyed); nothing is polled.
// Main thread only.
class TrayPresence final : public QObject {
  Q_OBJECT

 public:
  // `changed` runs with the new answer each time it changes.
  explicit TrayPresence(std::function<void(bool present)> changed);

  bool present() const { return present_; }

 private Q_SLOTS:
  void trayWindowChanged();

 private:
  std::function<void(bool)> changed_;
  bool present_ = false;
};

}  // namespace kelvo
