#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include "app/kelvo_mark_state.hpp"

class QPainter;

namespace kelvo {

// The brand mark: a round face with two eyes, filled, never stroked. Working adds a dot below
// the eyes; paused draws as idle. Kept as SVG so it is sharp at every scale. Main thread only.
namespace KelvoMark {

using State = KelvoMarkState;

// The mark's outline fitted into `rect` (even-odd fill); it stretches with the rectangle.
QPainterPath markPath(const QRectF& rect);
// The working dot's oval for a mark drawn into `rect`.
QRectF workingDot(const QRectF& rect);
// The mark for a state as an SVG document of a 100 x 100 view box, filled in `color`.
QString svg(State state, const QColor& color);
// Draws the mark for a state into `rect`.
void draw(QPainter& painter, const QRectF& rect, State state, const QColor& color);
// A square image of size x size points drawn in `color` at the given pixel ratio.
QImage image(State state, int size, const QColor& color, qreal pixelRatio = 2.0);
// The 18 x 18 point mark drawn in black, for the tray icon to tint.
QImage menuBarImage(State state, qreal pixelRatio = 2.0);

}  // namespace KelvoMark

}  // namespace kelvo
