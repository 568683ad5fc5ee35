#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kelvo {

// The small line icons the views show, by the names the activity presentation and the views use
// ("cursorarrow", "terminal", "eye", ...). Drawn from SVG in the colour asked for, so they are
// sharp at every scale. An unknown name gives an empty pixmap. Main thread only.
namespace Symbols {

bool has(const QString& name);
QPixmap pixmap(const QString& name, int size, const QColor& color, qreal pixelRatio = 2.0);

}  // namespace Symbols

}  // namespace kelvo
