#include "ui/view_kit.hpp"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/kelvo_style.hpp"
#include "ui/symbols.hpp"

namespace kelvo::ViewKit {

QString qt(const std::string& text) {
  return QString::fromStdString(text);
}

QColor primaryColor() {
  return KelvoStyle::textColor(KelvoStyle::on(KelvoStyle::Ink::label, KelvoStyle::Ground::window));
}

QColor secondaryColor() {
  return KelvoStyle::textColor(
      KelvoStyle::on(KelvoStyle::Ink::secondaryLabel, KelvoStyle::Ground::window));
}

QFont monospaced(const QFont& font) {
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The style's fonts are sized in pixels; their point size reads as -1.
  if (font.pixelSize() > 0) {
    mono.setPixelSize(font.pixelSize());
  } else {
    mono.setPointSizeF(font.pointSizeF());
  }
  mono.setWeight(font.weight());
  return mono;
}

QLabel* styleText(QLabel* label, const QFont& font, bool secondary, const char* name) {
  label->setFont(font);
  label->setTextFormat(Qt::PlainText);
  if (secondary) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryColor());
    label->setPalette(palette);
  }
  if (name) label->setObjectName(QString::fromLatin1(name));
  return label;
}

namespace {

// How tall the tallest of `texts` is, word-wrapped at `width` in `metrics`' font.
int tallestAt(const QFontMetrics& metrics, int width, const std::vector<QString>& texts) {
  int tallest = 0;
  for (const auto& each : texts) {
    tallest = std::max(
        tallest,
        metrics.boundingRect(QRect(0, 0, width, QWIDGETSIZE_MAX), Qt::TextWordWrap, each).height());
  }
  return tallest;
}

std::vector<QString> qts(const std::vector<std::string>& texts) {
  std::vector<QString> out;
  for (const auto& each : texts) out.push_back(qt(each));
  return out;
}

void keepRoomWhenHidden(QLabel& label) {
  QSizePolicy keep = label.sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  label.setSizePolicy(keep);
}

// Its height for a width is the tallest of its texts' there, whatever it says now.
class SaidLine final : public QLabel {
 public:
  explicit SaidLine(std::vector<QString> texts) : texts_(std::move(texts)) {}

  int heightForWidth(int width) const override {
    const QMargins margins = contentsMargins();
    const int room = tallestAt(fontMetrics(), width - margins.left() - margins.right(), texts_) +
                     margins.top() + margins.bottom();
    return std::max(QLabel::heightForWidth(width), room);
  }

 private:
  std::vector<QString> texts_;
};

}  // namespace

QLabel* text(const std::string& value, const QFont& font, bool secondary, const char* name,
             bool wrap) {
  auto* label = new QLabel(qt(value));
  label->setWordWrap(wrap);
  return styleText(label, font, secondary, name);
}

QLabel* saidLine(const std::vector<std::string>& texts, const QFont& font, bool secondary,
                 const char* name) {
  auto* label = new SaidLine(qts(texts));
  label->setWordWrap(true);
  styleText(label, font, secondary, name);
  keepRoomWhenHidden(*label);
  // Laid out by its height for the width it is given, also before it first says anything (a label
  // without text tells no height for a width of its own).
  QSizePolicy policy = label->sizePolicy();
  policy.setHeightForWidth(true);
  label->setSizePolicy(policy);
  return label;
}

void keepRoomFor(QLabel& label, int width, const std::vector<std::string>& texts) {
  const QMargins margins = label.contentsMargins();
  label.setMinimumHeight(
      tallestAt(QFontMetrics(label.font()), width - margins.left() - margins.right(), qts(texts)) +
      margins.top() + margins.bottom());
  keepRoomWhenHidden(label);
}

QWidget* switchRow(const std::string& title, const char* name, bool on,
                   std::function<void(bool)> set) {
  auto* widget = new QWidget;
  auto* layout = row(12);
  layout->setContentsMargins(0, 0, 0, 0);
  widget->setLayout(layout);
  auto* label = text(title, KelvoStyle::body(), false, nullptr, true);
  layout->addWidget(label, 1);
  auto* box = new QCheckBox;
  box->setObjectName(QString::fromLatin1(name));
  box->setAccessibleName(qt(title));
  box->setChecked(on);
  QObject::connect(box, &QCheckBox::toggled, std::move(set));
  layout->addWidget(box, 0, Qt::AlignTop);
  label->setBuddy(box);
  return widget;
}

QLabel* symbol(const std::string& name, int size, const QColor& color) {
  auto* label = new QLabel;
  label->setFixedSize(size, size);
  label->setObjectName(QStringLiteral("symbol"));
  setSymbol(*label, name, size, color);
  return label;
}

void setSymbol(QLabel& label, const std::string& name, int size, const QColor& color) {
  label.setPixmap(Symbols::pixmap(qt(name), size, color));
  label.setProperty("symbol", qt(name));
}

QFrame* divider() {
  auto* line = new QFrame;
  line->setObjectName(QStringLiteral("divider"));
  line->setFixedHeight(1);
  QColor color = KelvoStyle::line(KelvoStyle::currentScheme());
  line->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,%4); border: none;")
                          .arg(color.red())
                          .arg(color.green())
                          .arg(color.blue())
                          .arg(color.alphaF(), 0, 'f', 3));
  return line;
}

QHBoxLayout* row(int spacing) {
  auto* layout = new QHBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

QVBoxLayout* column(int spacing) {
  auto* layout = new QVBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

namespace {
QPushButton* named(QPushButton* button, const char* name) {
  if (name) button->setObjectName(QString::fromLatin1(name));
  return button;
}
}  // namespace

QPushButton* primaryButton(const std::string& title, bool fullWidth, const char* name) {
  auto* button = new QPushButton(qt(title));
  KelvoStyle::stylePrimary(*button, fullWidth);
  return named(button, name);
}

QPushButton* secondaryButton(const std::string& title, bool fullWidth, const char* name) {
  auto* button = new QPushButton(qt(title));
  KelvoStyle::styleSecondary(*button, fullWidth);
  return named(button, name);
}

QPushButton* linkButton(const std::string& title, bool small, const char* name) {
  auto* button = new QPushButton(qt(title));
  KelvoStyle::styleLink(*button, small);
  return named(button, name);
}

void keepClearOfScrollBar(QScrollArea& area, int gap) {
  QObject::connect(area.verticalScrollBar(), &QScrollBar::rangeChanged, &area,
                   [&area, gap](int least, int most) {
                     QWidget* content = area.widget();
                     QLayout* layout = content != nullptr ? content->layout() : nullptr;
                     if (layout == nullptr) return;
                     QMargins margins = layout->contentsMargins();
                     margins.setRight(most > least ? gap : 0);
                     layout->setContentsMargins(margins);
                   });
}

void discard(QLayout& layout, QWidget* widget) {
  layout.removeWidget(widget);
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}

bool placeInOrder(QBoxLayout& layout, const std::vector<QWidget*>& widgets, int first) {
  bool moved = false;
  int at = first;
  for (QWidget* widget : widgets) {
    if (layout.indexOf(widget) != at) {
      layout.removeWidget(widget);
      layout.insertWidget(at, widget);
      moved = true;
    }
    ++at;
  }
  return moved;
}

void clear(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      discard(*layout, widget);
    } else if (QLayout* child = item->layout()) {
      clear(child);
      child->deleteLater();
    }
    if (!item->layout()) delete item;
  }
}

void showAdded(QWidget& parent) {
  if (!parent.isVisible()) return;
  for (auto* child : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isWindow() && child->isHidden() &&
        !child->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
      child->show();
    }
  }
}

}  // namespace kelvo::ViewKit
