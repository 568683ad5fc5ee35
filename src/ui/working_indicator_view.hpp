#pragma once

#include <QImage>
#include <QWidget>

#include <boost/signals2/connection.hpp>

#include "app/working_indicator.hpp"

namespace kelvo {

namespace platform {
class Workspace;
}

// The working frame over one screen: an accent outline along the screen's edges and a badge
// centred at its top saying that an agent works. Like the agent pointer's window it never takes
// focus or input and stays above every window; it is shaped to the frame and the badge, so the
// rest of the screen shows through without a compositor.
class WorkingIndicatorView final : public QWidget {
 public:
  WorkingIndicatorView(const platform::ScreenInfo& screen, WorkingIndicatorController& controller,
                       platform::Workspace& workspace);
  ~WorkingIndicatorView() override;

  // The factory the controller is given: a shown view per showing, closed with it.
  static WorkingIndicatorController::PanelFactory factory(platform::Workspace& workspace);

  // The badge as drawn now, in the window's coordinates.
  QRectF badgeRect() const;
  QString badgeText() const { return badge_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void paintFrame(QPainter& painter) const;

  WorkingIndicatorController& controller_;
  QString badge_;
  QImage frame_;
  boost::signals2::scoped_connection changed_;
};

}  // namespace kelvo
