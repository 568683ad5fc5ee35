#pragma once

#include <QComboBox>
#include <QTimer>
#include <QWheelEvent>
#include <functional>
#include <utility>

namespace kelvo {

// A pop-up in a scrolling column: the wheel scrolls the column, and changes the choice only once
// the owner has given the pop-up the focus, so scrolling past it never changes a setting or the
// item a button next to it acts on. A pop-up whose choices may grant asks `mayOpen` before its
// list opens, however it was asked to (a click, a key, a screen reader), and tells whether a
// choice came from the list so opened.
class ColumnComboBox final : public QComboBox {
 public:
  ColumnComboBox() { setFocusPolicy(Qt::StrongFocus); }

  void setMayOpen(std::function<bool()> mayOpen) { mayOpen_ = std::move(mayOpen); }
  // The choice being made now was made in the list, opened under `mayOpen`.
  bool choosingFromList() const { return choosing_; }

  void showPopup() override {
    if (mayOpen_ && !mayOpen_()) return;
    open_ = true;
    QComboBox::showPopup();
  }
  // The list closes just before its choice is made: the choice comes in this turn of the loop.
  void hidePopup() override {
    QComboBox::hidePopup();
    if (!std::exchange(open_, false)) return;
    choosing_ = true;
    QTimer::singleShot(0, this, [this] { choosing_ = false; });
  }

 protected:
  void wheelEvent(QWheelEvent* event) override {
    if (hasFocus()) {
      QComboBox::wheelEvent(event);
    } else {
      event->ignore();  // to the column
    }
  }

 private:
  std::function<bool()> mayOpen_;
  bool open_ = false;
  bool choosing_ = false;
};

}  // namespace kelvo
