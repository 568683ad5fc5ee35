#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace kelvo {

// Turns SIGTERM, SIGINT and SIGHUP (the session ending, a service manager stopping us, Ctrl+C)
// into a call on the main thread, so they take the same way out as Quit.
class TerminationSignals final : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers; `requested` runs on the main thread for each signal received.
  explicit TerminationSignals(std::function<void()> requested);
  ~TerminationSignals() override;

 private:
  std::function<void()> requested_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kelvo
