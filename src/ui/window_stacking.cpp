#include "ui/window_stacking.hpp"

#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <utility>

namespace kelvo {
namespace {

// Runs its action at the window's first expose, then goes.
class WhenMapped final : public QObject {
 public:
  WhenMapped(QWidget& window, std::function<void()> action)
      : QObject(&window), window_(window), action_(std::move(action)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && window_.windowHandle() == watched &&
        window_.windowHandle()->isExposed()) {
      watched->removeEventFilter(this);
      deleteLater();
      action_();
    }
    return false;
  }

 private:
  QWidget& window_;
  std::function<void()> action_;
};

}  // namespace

void onceMapped(QWidget& window, std::function<void()> action) {
  if (window.windowHandle() == nullptr) return;
  window.windowHandle()->installEventFilter(new WhenMapped(window, std::move(action)));
}

void raiseOnceMapped(QWidget& window) {
  onceMapped(window, [&window] { window.raise(); });
}

void lowerOnceMapped(QWidget& window) {
  onceMapped(window, [&window] { window.lower(); });
}

}  // namespace kelvo
