#pragma once

#include <QComboBox>
#include <QWheelEvent>

namespace kelvo {

// A pop-up in a scrolling column: the wheel scrolls the column, and changes the choice only once
// the owner has given the pop-up the focus, so scrolling past it never changes a setting or the
// item a button next to it acts on.
class ColumnComboBox final : public QComboBox {
 public:
  ColumnComboBox() { setFocusPolicy(Qt::StrongFocus); }

 protected:
  void wheelEvent(QWheelEvent* event) override {
    if (hasFocus()) {
      QComboBox::wheelEvent(event);
    } else {
      event->ignore();  // to the column
    }
  }
};

}  // namespace kelvo
