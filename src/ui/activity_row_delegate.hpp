#pragma once

#include <QHash>
#include <QPixmap>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <chrono>
#include <functional>
#include <string>

class QAbstractItemView;
class QListView;

namespace kelvo {

class ActivityListModel;

// Draws the rows of an ActivityListModel as ActivityRow lays one out (symbol, summary, time and,
// unless compact, the chevron of an entry with a detail and the subtitle, these two texts wrapped
// onto as many lines as they need rather than cut), each with a divider
// below it and, unless compact, the day's title above the first row of a day. Nothing is built per
// row: only the expanded row is a widget, an ActivityRow opened as the row's persistent editor
// (its detail can be selected), which this delegate places between the title and the divider.
//
// A press on a row with a detail calls `toggle` with the entry's id. Main thread only; the model
// and the view must outlive it.
class ActivityRowDelegate final : public QStyledItemDelegate {
 public:
  ActivityRowDelegate(const ActivityListModel& model, QAbstractItemView& view, bool compact,
                      std::function<std::chrono::system_clock::time_point()> now,
                      std::function<void(const std::string& id)> toggle);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // Whether the row of `index` can be expanded: not compact, and its entry has a detail.
  bool canExpand(const QModelIndex& index) const;

 private:
  enum class Font { body, small, time };
  static QFont shape(Font font);
  // A text laid out once for its font and width (elided to it, or wrapped at it; 0: neither),
  // kept for the next paints: most rows are drawn again unchanged as rows come and go above them.
  struct Line {
    QFont font;
    QStaticText text;
    int width = 0;
    qreal height = 0;  // of one line
    int extra = 0;     // the further lines' height, wrapped
  };
  static constexpr qsizetype kMaxLines = 512;
  static constexpr qsizetype kMaxNaturalWidths = 2048;

  // How a full row's texts take its width: the summary left of the time (and the chevron), the
  // subtitle below it, each wrapped only when it does not fit one line.
  struct Fit {
    QString summary, subtitle;
    int summaryWidth = 0, subtitleWidth = 0;
    bool summaryWraps = false, subtitleWraps = false;
  };
  Fit fit(const QModelIndex& index, int rowWidth) const;
  // The further lines' height of a full row's wrapped texts.
  int extraHeight(const Fit& fit) const;

  const Line& line(Font font, const QString& text, int width, bool wrap = false) const;
  // The width of `text` on one line, asked of every row at each layout: kept per text.
  int naturalWidth(Font font, const QString& text) const;
  void drawLine(QPainter* painter, const Line& laid, int left, int top, int height,
                const QColor& color) const;
  bool isExpanded(const QModelIndex& index) const;
  int titleHeight(const QModelIndex& index) const;
  int rowHeight() const;
  const QPixmap& symbol(const std::string& name, int size, const QColor& color) const;

  const ActivityListModel& model_;
  QAbstractItemView& view_;
  bool compact_;
  std::function<std::chrono::system_clock::time_point()> now_;
  std::function<void(const std::string& id)> toggle_;
  mutable QHash<QString, QPixmap> symbols_;
  mutable QHash<QString, Line> lines_;
  mutable QHash<QString, int> naturalWidths_;
};

// A list view for these rows: no frame, selection, editing or focus, on the window's
// background, never scrolled sideways. Named `name` for the tests.
QListView* activityListView(const char* name);

}  // namespace kelvo
