#include "platform/linux/qt_main_executor.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace kelvo::platform {
namespace {

const QEvent::Type kWorkEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class WorkEvent final : public QEvent {
 public:
  explicit WorkEvent(std::unique_ptr<QtMainLoop::Work> work)
      : QEvent(kWorkEvent), work_(std::move(work)) {}
  void run() { work_->run(); }

 private:
  std::unique_ptr<QtMainLoop::Work> work_;
};

class Receiver final : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != kWorkEvent) return QObject::event(e);
    static_cast<WorkEvent*>(e)->run();
    return true;
  }
};

}  // namespace

struct QtMainLoop::Impl {
  Receiver receiver;  // lives on the thread that created the loop
};

QtMainLoop::QtMainLoop() : impl_(std::make_unique<Impl>()) {}

QtMainLoop::~QtMainLoop() {
  // Work still queued is destroyed without running.
  QCoreApplication::removePostedEvents(&impl_->receiver, kWorkEvent);
}

Executor QtMainLoop::executor() {
  return QtMainExecutor(*this);
}

void QtMainLoop::post(std::unique_ptr<Work> work) {
  QCoreApplication::postEvent(&impl_->receiver, new WorkEvent(std::move(work)));
}

}  // namespace kelvo::platform
