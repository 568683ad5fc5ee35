#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QTransform>
#include <QWidget>
#include <vector>

namespace kelvo::testing {

// The texts a widget draws, with where: `widget` rendered onto a device that keeps each piece of
// text the painter hands its engine (a line, or a run of one), in the widget's coordinates, at
// the widget's own resolution so that the text is laid out as on the screen.
struct PaintedText {
  QString text;
  QPointF baseline;  // where the piece starts, on its baseline
  qreal width = 0, ascent = 0, descent = 0;

  qreal top() const { return baseline.y() - ascent; }
  qreal bottom() const { return baseline.y() + descent; }
  qreal right() const { return baseline.x() + width; }
};

class TextRecorder final : public QPaintDevice {
 public:
  explicit TextRecorder(const QWidget& widget) : widget_(widget), engine_(*this) {}
  QPaintEngine* paintEngine() const override { return &engine_; }

  std::vector<PaintedText> pieces;

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return widget_.width();
      case PdmHeight:
        return widget_.height();
      case PdmDpiX:
      case PdmPhysicalDpiX:
        return widget_.logicalDpiX();
      case PdmDpiY:
      case PdmPhysicalDpiY:
        return widget_.logicalDpiY();
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
      case PdmDepth:
        return 32;
      default:
        return 1;
    }
  }

 private:
  class Engine final : public QPaintEngine {
   public:
    explicit Engine(TextRecorder& recorder) : recorder_(recorder) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override {
      if (state.state() & QPaintEngine::DirtyTransform) transform_ = state.transform();
    }
    // Only text is kept: every other drawing is dropped (the base class would turn some into
    // others, and back).
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
    }
    void drawRects(const QRect*, int) override {}
    void drawRects(const QRectF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
      recorder_.pieces.push_back(
          {item.text(), transform_.map(at), item.width(), item.ascent(), item.descent()});
    }
    Type type() const override { return QPaintEngine::User; }

   private:
    TextRecorder& recorder_;
    QTransform transform_;
  };

  const QWidget& widget_;
  mutable Engine engine_;
};

// What `widget` draws as it is now.
inline std::vector<PaintedText> paintedText(QWidget& widget) {
  TextRecorder recorder(widget);
  widget.render(&recorder);
  return recorder.pieces;
}

}  // namespace kelvo::testing
