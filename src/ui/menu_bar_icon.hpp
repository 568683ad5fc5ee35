#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

namespace kelvo {

class AgentState;

// The tray image: the mark of the state (18 x 18 points), and while a session is recorded a
// 6-point dot 2 points to its right (26 x 18 in all).
struct MenuBarIcon {
  enum class State { idle, working, paused };

  // Paused, else working while an agent works, else idle.
  static State state(const AgentState& agentState);
  // What the tray shows: the mark inset by kEdge points and, with the dot, drawn in a dark ink
  // inside a light edge kEdge wide, so that it reads on dark and light panels alike (a tray takes
  // the icon's pixels as they are; none tints it).
  static QImage trayImage(State state, bool recording, qreal pixelRatio = 2.0);
  static QIcon icon(State state, bool recording);

  static constexpr qreal kEdge = 1.25;
};

}  // namespace kelvo
