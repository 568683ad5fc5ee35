#pragma once

#include <QFont>
#include <QLabel>
#include <QStaticText>
#include <QString>

namespace kelvo {

// Plain text in lines no wider than a width, broken between words where it can and inside a word
// wider than a line, so that none of it is cut. The activity rows a delegate paints and the row
// shown as a widget both lay their texts out here, so they break alike and are as tall.
namespace WrappedText {

// `text` in `font`, laid out for `width` (at least 1) and ready to draw.
QStaticText laidOut(const QString& text, const QFont& font, int width);
// How much taller than one line `laid` (made by laidOut in `font`) is: 0 for one line.
int extraHeight(const QStaticText& laid, const QFont& font);
// The top of the first line in a box `lineBox` tall, where a one-line label centres its text.
qreal firstLineTop(const QFont& font, int lineBox);

}  // namespace WrappedText

// A label of plain text that wraps as WrappedText lays it out, with its first line where a
// one-line QLabel of its font puts it; each further line makes it taller.
class WrappedLabel final : public QLabel {
 public:
  WrappedLabel(const QString& text, const QFont& font, QWidget* parent = nullptr);

  // As wide as a one-line QLabel (its size hint), and as tall at each width as the wrapped text.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int lineBox() const;
};

}  // namespace kelvo
