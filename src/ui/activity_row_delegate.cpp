#include "ui/activity_row_delegate.hpp"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStaticText>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "ui/activity_list_model.hpp"
#include "ui/activity_presentation.hpp"
#include "ui/kelvo_style.hpp"
#include "ui/status_views.hpp"
#include "ui/symbols.hpp"
#include "ui/view_kit.hpp"
#include "ui/wrapped_text.hpp"

namespace kelvo {

using namespace ViewKit;

namespace {

constexpr int kChevronSize = 11;
constexpr int kDivider = 1;

// Where an ActivityRow puts its parts, read once from a laid-out row of each form, so that the
// painted rows match the widget rows to the pixel. Vertical places are the labels' own; the time
// (and the chevron) keep their distances from the right edge whatever the row's width.
struct RowLayout {
  int height = 0;  // without the divider
  QRect symbol;
  int textLeft = 0;
  int firstTop = 0, firstHeight = 0;  // the summary's and the time's line
  int timeTop = 0, timeHeight = 0;
  int timeGap = 0;       // from the summary to the time
  int chevronGap = 0;    // from the time to the chevron (the full form only, as below)
  int chevronRight = 0;  // from the chevron's label to the edge
  int chevronTop = 0, chevronHeight = 0;
  int subtitleTop = 0, subtitleHeight = 0;
  int titleHeight = 0;  // a day's title with the space above and below it
  int titleTop = 0, titleLine = 0;
};

QRect placed(const QWidget& row, const char* name) {
  auto* child = row.findChild<QWidget*>(QString::fromLatin1(name));
  return child ? QRect(child->mapTo(&row, QPoint(0, 0)), child->size()) : QRect();
}

RowLayout measure(bool compact) {
  ActivityEntry sample;
  sample.summary = sample.platformName = "Xg";
  sample.detail = "Xg";  // so that the full form has its chevron
  ActivityRow row(sample, compact, false, {});
  row.resize(600, row.sizeHint().height());
  row.layout()->activate();
  RowLayout layout;
  layout.height = row.height();
  layout.symbol = placed(row, "symbol");
  const QRect summary = placed(row, "summary");
  layout.textLeft = summary.left();
  layout.firstTop = summary.top();
  layout.firstHeight = summary.height();
  const QRect time = placed(row, "time");
  layout.timeTop = time.top();
  layout.timeHeight = time.height();
  const QRect chevron = placed(row, "chevron");
  layout.timeGap = time.left() - summary.right() - 1;
  layout.chevronGap = chevron.left() - time.right() - 1;
  layout.chevronRight = row.width() - chevron.left();
  layout.chevronTop = chevron.top();
  layout.chevronHeight = chevron.height();
  const QRect subtitle = placed(row, "subtitle");
  layout.subtitleTop = subtitle.top();
  layout.subtitleHeight = subtitle.height();
  // The day's title: a small secondary label with 12 above and 4 below.
  std::unique_ptr<QLabel> title(text("Xg", KelvoStyle::small(), true));
  title->setContentsMargins(0, 12, 0, 4);
  layout.titleHeight = title->sizeHint().height();
  layout.titleTop = 12;
  layout.titleLine = layout.titleHeight - 12 - 4;
  return layout;
}

const RowLayout& rowLayout(bool compact) {
  static const RowLayout full = measure(false);
  static const RowLayout small = measure(true);
  return compact ? small : full;
}

QFont timeFont() {
  QFont font = KelvoStyle::small();
  font.setStyleHint(QFont::Monospace);
  return font;
}

// The width a label gives a one-line text.
int labelWidth(const QFont& font, const QString& line) {
  return QFontMetrics(font)
      .boundingRect(0, 0, 2000, 2000, Qt::AlignLeft | Qt::AlignVCenter, line)
      .width();
}

// The widest a time ("HH:mm") can be: a summary that fits beside it needs no time read to know.
int widestTime() {
  static const int widest = [] {
    int most = 0;
    for (char digit = '0'; digit <= '9'; ++digit) {
      const QString two(2, QLatin1Char(digit));
      most = std::max(most, labelWidth(timeFont(), two + QLatin1Char(':') + two));
    }
    return most;
  }();
  return widest;
}

// The divider's colour as ViewKit::divider's style sheet gives it: the alpha written with three
// decimals, read back as a whole level.
QColor dividerColor() {
  QColor color = KelvoStyle::line(KelvoStyle::currentScheme());
  color.setAlpha(static_cast<int>(std::round(color.alphaF() * 1000) / 1000 * 255));
  return color;
}

// The expanded row: an ActivityRow that is rebuilt when its entry changes.
class ExpandedRow final : public QWidget {
 public:
  ExpandedRow(QWidget* parent, std::function<void(const std::string&)> toggle)
      : QWidget(parent), toggle_(std::move(toggle)) {
    setObjectName(QStringLiteral("expandedRow"));
    layout_ = column(0);
    setLayout(layout_);
  }

  void showEntry(const ActivityEntry& entry) {
    if (entry_ && *entry_ == entry) return;
    entry_ = entry;
    clear(layout_);
    layout_->addWidget(new ActivityRow(entry, false, true, [toggle = toggle_, id = entry.id] {
      if (toggle) toggle(id);
    }));
  }

 private:
  std::function<void(const std::string&)> toggle_;
  std::optional<ActivityEntry> entry_;
  QVBoxLayout* layout_;
};

}  // namespace

ActivityRowDelegate::ActivityRowDelegate(const ActivityListModel& model, QAbstractItemView& view,
                                         bool compact,
                                         std::function<std::chrono::system_clock::time_point()> now,
                                         std::function<void(const std::string& id)> toggle)
    : QStyledItemDelegate(&view),
      model_(model),
      view_(view),
      compact_(compact),
      now_(std::move(now)),
      toggle_(std::move(toggle)) {}

bool ActivityRowDelegate::canExpand(const QModelIndex& index) const {
  return !compact_ && index.isValid() && ActivityPresentation::hasDetail(model_.entry(index.row()));
}

bool ActivityRowDelegate::isExpanded(const QModelIndex& index) const {
  const auto& expanded = model_.expanded();
  return expanded && model_.entry(index.row()).id == *expanded && canExpand(index);
}

int ActivityRowDelegate::titleHeight(const QModelIndex& index) const {
  if (compact_ || !model_.startsDay(index.row())) return 0;
  return rowLayout(compact_).titleHeight;
}

int ActivityRowDelegate::rowHeight() const {
  return rowLayout(compact_).height;
}

const QPixmap& ActivityRowDelegate::symbol(const std::string& name, int size,
                                           const QColor& color) const {
  const QString key = QStringLiteral("%1/%2/%3").arg(qt(name)).arg(size).arg(color.rgba(), 0, 16);
  auto found = symbols_.find(key);
  if (found == symbols_.end()) found = symbols_.insert(key, Symbols::pixmap(qt(name), size, color));
  return *found;
}

ActivityRowDelegate::Fit ActivityRowDelegate::fit(const QModelIndex& index, int rowWidth) const {
  const ActivityEntry& entry = model_.entry(index.row());
  const RowLayout& layout = rowLayout(false);
  Fit fit;
  fit.summary = qt(entry.summary);
  fit.subtitle = qt(ActivityPresentation::subtitle(entry));
  int right = rowWidth;
  if (canExpand(index)) right -= layout.chevronRight + layout.chevronGap;
  // Most summaries fit beside any time: only the others read theirs.
  const int besideAnyTime = right - widestTime() - layout.timeGap - layout.textLeft;
  if (naturalWidth(Font::body, fit.summary) > besideAnyTime) {
    const int time =
        line(Font::time, qt(ActivityPresentation::time(entry.at, model_.zone())), 0).width;
    fit.summaryWidth = std::max(1, right - time - layout.timeGap - layout.textLeft);
    fit.summaryWraps = true;
  }
  fit.subtitleWidth = std::max(1, rowWidth - layout.textLeft);
  fit.subtitleWraps = naturalWidth(Font::small, fit.subtitle) > fit.subtitleWidth;
  return fit;
}

int ActivityRowDelegate::extraHeight(const Fit& fit) const {
  int extra = 0;
  if (fit.summaryWraps) extra += line(Font::body, fit.summary, fit.summaryWidth, true).extra;
  if (fit.subtitleWraps) extra += line(Font::small, fit.subtitle, fit.subtitleWidth, true).extra;
  return extra;
}

QSize ActivityRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  // Asked of every row at each layout: kept to a few comparisons and look-ups.
  const int width = view_.viewport()->width();
  int row = rowHeight();
  if (isExpanded(index)) {
    if (QWidget* editor = view_.indexWidget(index)) {
      row =
          editor->hasHeightForWidth() ? editor->heightForWidth(width) : editor->sizeHint().height();
    }
  } else if (!compact_) {
    row += extraHeight(fit(index, width));
  }
  return {width, titleHeight(index) + row + kDivider};
}

void ActivityRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  const ActivityEntry& entry = model_.entry(index.row());
  const RowLayout& layout = rowLayout(compact_);
  const QRect area = option.rect;
  const QTimeZone& zone = model_.zone();
  painter->save();
  int top = area.top();
  if (const int title = titleHeight(index)) {
    const QString day =
        qt(ActivityPresentation::dayTitle(ActivityPresentation::day(entry.at, zone), now_(), zone));
    drawLine(painter, line(Font::small, day, 0), area.left(), top + layout.titleTop,
             layout.titleLine, secondaryColor());
    top += title;
  }
  painter->fillRect(QRect(area.left(), area.bottom() + 1 - kDivider, area.width(), kDivider),
                    dividerColor());
  // The expanded row is its editor, drawn by itself.
  if (isExpanded(index) && view_.indexWidget(index) != nullptr) {
    painter->restore();
    return;
  }

  // Pictures as a label draws its own.
  QStyle& style = *view_.style();
  style.drawItemPixmap(
      painter, layout.symbol.translated(area.left(), top), Qt::AlignLeft | Qt::AlignVCenter,
      symbol(ActivityPresentation::symbol(entry), layout.symbol.width(), primaryColor()));
  const int left = area.left() + layout.textLeft;
  int right = area.right() + 1;
  if (canExpand(index)) {
    right -= layout.chevronRight;
    style.drawItemPixmap(
        painter, QRect(right, top + layout.chevronTop, kChevronSize, layout.chevronHeight),
        Qt::AlignLeft | Qt::AlignVCenter, symbol("chevron.right", kChevronSize, secondaryColor()));
    right -= layout.chevronGap;
  }
  const Line& time = line(Font::time, qt(ActivityPresentation::time(entry.at, zone)), 0);
  drawLine(painter, time, right - time.width, top + layout.timeTop, layout.timeHeight,
           secondaryColor());
  right -= time.width + layout.timeGap;
  if (compact_) {
    // One line, cut with an ellipsis where it does not fit.
    drawLine(painter, line(Font::body, qt(entry.summary), std::max(0, right - left)), left,
             top + layout.firstTop, layout.firstHeight, primaryColor());
    painter->restore();
    return;
  }
  // Whole: wrapped where it does not fit one line, as sizeHint measured it.
  const Fit fitted = fit(index, area.width());
  const Line& summary = fitted.summaryWraps
                            ? line(Font::body, fitted.summary, fitted.summaryWidth, true)
                            : line(Font::body, fitted.summary, std::max(0, right - left));
  drawLine(painter, summary, left, top + layout.firstTop, layout.firstHeight, primaryColor());
  // Read before the next line is laid out, which may drop this one from the cache.
  const int below = summary.extra;
  const Line& subtitle = fitted.subtitleWraps
                             ? line(Font::small, fitted.subtitle, fitted.subtitleWidth, true)
                             : line(Font::small, fitted.subtitle, fitted.subtitleWidth);
  drawLine(painter, subtitle, left, top + layout.subtitleTop + below, layout.subtitleHeight,
           secondaryColor());
  painter->restore();
}

QFont ActivityRowDelegate::shape(Font font) {
  switch (font) {
    case Font::body:
      return KelvoStyle::body();
    case Font::time:
      return timeFont();
    case Font::small:
      break;
  }
  return KelvoStyle::small();
}

const ActivityRowDelegate::Line& ActivityRowDelegate::line(Font font, const QString& text,
                                                           int width, bool wrap) const {
  const QString key =
      QStringLiteral("%1/%2/%3/").arg(static_cast<int>(font)).arg(width).arg(wrap ? 1 : 0) + text;
  if (auto found = lines_.find(key); found != lines_.end()) return *found;
  // Bounded: what the rows on screen show is laid out again at worst.
  if (lines_.size() >= kMaxLines) lines_.clear();
  const QFont face = shape(font);
  const QFontMetricsF metrics(face);
  Line laid;
  laid.font = face;
  if (wrap) {
    laid.text = WrappedText::laidOut(text, face, width);
    laid.extra = WrappedText::extraHeight(laid.text, face);
  } else {
    laid.text.setTextFormat(Qt::PlainText);
    laid.text.setText(width > 0 ? QFontMetrics(face).elidedText(text, Qt::ElideRight, width)
                                : text);
    laid.text.prepare(QTransform(), face);
  }
  laid.width = width > 0 ? width : labelWidth(face, text);
  laid.height = metrics.ascent() + metrics.descent();
  return *lines_.insert(key, laid);
}

int ActivityRowDelegate::naturalWidth(Font font, const QString& text) const {
  const QString key = QString::number(static_cast<int>(font)) + QLatin1Char('/') + text;
  if (auto found = naturalWidths_.find(key); found != naturalWidths_.end()) return *found;
  if (naturalWidths_.size() >= kMaxNaturalWidths) naturalWidths_.clear();
  // As the elided line measures it: a text this wide is drawn whole.
  const int width = QFontMetrics(shape(font)).horizontalAdvance(text);
  return *naturalWidths_.insert(key, width);
}

void ActivityRowDelegate::drawLine(QPainter* painter, const Line& laid, int left, int top,
                                   int height, const QColor& color) const {
  // Where drawText puts one line centred in a box of `height`.
  painter->setFont(laid.font);
  painter->setPen(color);
  painter->drawStaticText(QPointF(left, top + (height - laid.height) / 2), laid.text);
}

QWidget* ActivityRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                           const QModelIndex&) const {
  return new ExpandedRow(parent, toggle_);
}

void ActivityRowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  if (auto* row = dynamic_cast<ExpandedRow*>(editor); row && index.isValid()) {
    row->showEntry(model_.entry(index.row()));
  }
}

void ActivityRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const {
  const int title = titleHeight(index);
  editor->setGeometry(option.rect.adjusted(0, title, 0, -kDivider));
}

bool ActivityRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                      const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonRelease || !canExpand(index)) return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  // The row itself, not its day's title or the divider.
  const QRect row = option.rect.adjusted(0, titleHeight(index), 0, -kDivider);
  if (mouse->button() != Qt::LeftButton || !row.contains(mouse->position().toPoint())) {
    return false;
  }
  if (toggle_) toggle_(model_.entry(index.row()).id);
  return true;
}

QListView* activityListView(const char* name) {
  auto* list = new QListView;
  list->setObjectName(QString::fromLatin1(name));
  list->setFrameShape(QFrame::NoFrame);
  list->viewport()->setAutoFillBackground(false);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setFocusPolicy(Qt::NoFocus);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return list;
}

}  // namespace kelvo
