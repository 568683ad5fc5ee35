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

QLabel* text(const std::string& value, const QFont& font, bool secondary, const char* name,
             bool wrap) {
  auto* label = new QLabel(qt(value));
  label->setWordWrap(wrap);
  return styleText(label, font, secondary, name);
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

void keepRoomFor(QLabel& label, int width, const std::vector<std::string>& texts) {
  const QMargins margins = label.contentsMargins();
  const QFontMetrics metrics(label.font());
  int tallest = 0;
  for (const auto& each : texts) {
    const QRect box =
        metrics.boundingRect(QRect(0, 0, width - margins.left() - margins.right(), QWIDGETSIZE_MAX),
                             Qt::TextWordWrap, qt(each));
    tallest = std::max(tallest, box.height());
  }
  label.setMinimumHeight(tallest + margins.top() + margins.bottom());
  QSizePolicy keep = label.sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  label.setSizePolicy(keep);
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
