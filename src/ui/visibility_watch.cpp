#include "ui/visibility_watch.hpp"

#include <QEvent>
#include <QMetaObject>
#include <QWidget>
#include <utility>

namespace kelvo {
namespace {

class VisibilityWatch final : public QObject {
 public:
  VisibilityWatch(QWidget& window, std::function<void()> changed)
      : QObject(&window), changed_(std::move(changed)) {
    window.installEventFilter(this);
  }

  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::WindowStateChange:
        // Queued with this object as its context: dropped if the window goes first.
        QMetaObject::invokeMethod(this, changed_, Qt::QueuedConnection);
        break;
      default:
        break;
    }
    return false;
  }

 private:
  std::function<void()> changed_;
};

}  // namespace

void watchVisibility(QWidget& window, std::function<void()> changed) {
  new VisibilityWatch(window, std::move(changed));
}

}  // namespace kelvo
