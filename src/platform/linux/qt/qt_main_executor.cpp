#include "platform/linux/qt/qt_main_executor.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace kelvo::platform {
namespace {

const QEvent::Type kWorkEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class WorkEvent final : public QEvent {
 public:
  explicit WorkEvent(std::unique_ptr<QtMainLoop::Work> work)
      : QEvent(kWorkEvent), work_(std::move(work)) {}
  // Work that throws is reported and dropped: an exception must not reach Qt's event loop,
  // which would end the program.
  void run() {
    try {
      work_->run();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "KelvoAgent: a task on the main thread failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "KelvoAgent: a task on the main thread failed\n");
    }
  }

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

void QtMainLoop::useOwnEventDispatcher() {
  ::setenv("QT_NO_GLIB", "1", 1);
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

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
