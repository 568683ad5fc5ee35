#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace kelvo::ViewKit {

QString qt(const std::string& text);
// The style's primary and secondary text colours on a window.
QColor primaryColor();
QColor secondaryColor();

// The system's fixed-width font at the size and weight of `font`: commands, addresses, reports.
QFont monospaced(const QFont& font);
// A text label in a font; secondary ones are dimmed. Named so tests can find it.
QLabel* text(const std::string& value, const QFont& font, bool secondary = false,
             const char* name = nullptr, bool wrap = false);
// Gives a label of plain text made elsewhere what text() gives its own; returns it.
QLabel* styleText(QLabel* label, const QFont& font, bool secondary = false,
                  const char* name = nullptr);
// Keeps the room of the tallest of `texts` for the word-wrapped `label` at `width`, shown or
// hidden (a line that says one thing or another when asked): showing it, or changing what it says,
// never resizes its window under the owner's pointer.
void keepRoomFor(QLabel& label, int width, const std::vector<std::string>& texts);
// A word-wrapped line that says one of `texts` at a time, or nothing (hidden), where the width it
// is laid out at is only known then: it keeps the room of the tallest of them at that width and
// in its font, shown or hidden, so saying any of them moves nothing below it.
QLabel* saidLine(const std::vector<std::string>& texts, const QFont& font, bool secondary,
                 const char* name);
// A label showing a symbol at `size` points.
QLabel* symbol(const std::string& name, int size, const QColor& color);
// Draws the symbol `name` in a label made by symbol().
void setSymbol(QLabel& label, const std::string& name, int size, const QColor& color);
QFrame* divider();
QHBoxLayout* row(int spacing);
QVBoxLayout* column(int spacing);
QPushButton* primaryButton(const std::string& title, bool fullWidth, const char* name = nullptr);
QPushButton* secondaryButton(const std::string& title, bool fullWidth, const char* name = nullptr);
QPushButton* linkButton(const std::string& title, bool small, const char* name = nullptr);
// A row of a wrapping title and a check box on its right (named `name`) that calls `set` when
// toggled. The title wraps so a long one never widens a narrow column.
QWidget* switchRow(const std::string& title, const char* name, bool on,
                   std::function<void(bool)> set);
// Keeps the content of `area` `gap` clear of the vertical scroll bar while the bar shows (its
// widget's layout takes a right margin), so no control touches the bar.
void keepClearOfScrollBar(QScrollArea& area, int gap);
// Removes and deletes (later) every item of the layout, nested layouts included.
void clear(QLayout* layout);
// Takes `widget` out of `layout` and out of the tree at once (views are searched by their
// children), and deletes it once control is back in the event loop, as it may be the sender of
// the signal being handled.
void discard(QLayout& layout, QWidget* widget);
// Puts `widgets` in `layout` at `first`, `first` + 1, ... in this order, moving only those out of
// place, so that a row already where it belongs keeps its place under the owner's pointer. True
// when one moved.
bool placeInOrder(QBoxLayout& layout, const std::vector<QWidget*>& widgets, int first = 0);
// Shows now the children added to `parent` while it is shown, which Qt shows only on a later turn
// of the loop: until then its layout leaves them out, and a size fitted to it is too small.
// Children hidden on purpose stay hidden.
void showAdded(QWidget& parent);

}  // namespace kelvo::ViewKit
