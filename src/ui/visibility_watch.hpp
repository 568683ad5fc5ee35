#pragma once

#include <functional>

class QWidget;

namespace kelvo {

// Calls `changed` after `window`, a top-level widget, was shown, hidden, minimised or restored:
// on the next turn of the event loop, when isVisible() and isMinimized() tell the new state. The
// watch is a child of the window and ends with it; a call still due then is dropped. Main thread
// only.
void watchVisibility(QWidget& window, std::function<void()> changed);

}  // namespace kelvo
