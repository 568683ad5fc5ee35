#pragma once

#include <QIcon>

namespace kelvo {

// The tray image of the mark for each state, with the recording dot while recording.
struct MenuBarIcon {
  enum class State { idle, working, paused };
  static QIcon image(State state, bool recording);
};

}  // namespace kelvo
