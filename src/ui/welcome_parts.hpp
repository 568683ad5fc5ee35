#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace kelvo {

// A step's round 24-point badge: its number in an outline (primary while current), or a tick
// cut out of a filled disc once done. Hidden from accessibility.
class StepBadge final : public QWidget {
 public:
  StepBadge(int number, bool done, bool current, QWidget* parent = nullptr);
  int number() const { return number_; }
  bool done() const { return done_; }
  bool current() const { return current_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int number_;
  bool done_;
  bool current_;
};

// A thin track as wide as offered, filled from the leading edge to `fraction` (clamped to
// 0...1); changes slide with a 0.3 s ease-out.
class ProgressLine final : public QWidget {
 public:
  explicit ProgressLine(QWidget* parent = nullptr);
  // The fraction the line shows once any slide has run.
  double fraction() const { return target_; }
  void setFraction(double fraction);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double target_ = 0;
  double shown_ = 0;
  QVariantAnimation slide_;
};

}  // namespace kelvo
