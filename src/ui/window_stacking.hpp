#pragma once

#include <functional>

class QWidget;

namespace kelvo {

// Runs `action` on a top-level window once the window manager has mapped it (its first expose
// after the call): a restack or an activation asked for before the window manager manages the
// window is lost, and a window manager places a window that does not take the focus below the
// focused one, or a new window on top. Needs the window's native window (QWidget::winId()).
// Main thread only.
void onceMapped(QWidget& window, std::function<void()> action);
void raiseOnceMapped(QWidget& window);
void lowerOnceMapped(QWidget& window);

}  // namespace kelvo
