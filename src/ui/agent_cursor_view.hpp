#pragma once

#include <QWidget>
#include <memory>

#include <boost/signals2/connection.hpp>

#include "app/agent_cursor_overlay.hpp"

class QTimer;

namespace kelvo {

namespace platform {
class Workspace;
}

// The overlay window over one screen that draws an AgentCursorModel: rings, then the pointer with
// its name label. It never takes focus or input (an empty input shape) and stays above every
// window without the window manager; without a compositor the window is shaped to what it draws,
// so everything else of the screen shows through. It repaints at the screen's refresh only while
// a change of the model is being animated.
class AgentCursorView final : public QWidget {
 public:
  AgentCursorView(const platform::ScreenInfo& screen, AgentCursorModel& model,
                  platform::Workspace& workspace);
  ~AgentCursorView() override;

  // The factory the runtime is given: a shown view per panel, closed with it.
  static AgentCursorOverlay::PanelFactory factory(platform::Workspace& workspace);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  QRect contentRect(platform::Duration now) const;
  void paintModel(QPainter& painter, platform::Duration now) const;

  AgentCursorModel& model_;
  QTimer* frameTimer_;
  QImage frame_;
  QPoint frameOrigin_;
  boost::signals2::scoped_connection changed_;
};

}  // namespace kelvo
