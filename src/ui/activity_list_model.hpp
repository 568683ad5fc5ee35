#pragma once

#include <QAbstractListModel>
#include <QDate>
#include <QTimeZone>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "app/activity_entry.hpp"
#include "app/activity_log.hpp"
#include "ui/activity_presentation.hpp"

namespace kelvo {

class AgentState;

// The activity log as rows for a list view: the entries the filter keeps, newest first. Either
// every such entry gathered by day (the days in the order the log first meets them, each day's
// entries in log order, as ActivityPresentation::days gathers them), or only the newest `limit`
// in log order.
//
// A change of the log is applied as what it was: a row inserted at the top, rows removed at the
// end, the top row changed; so its cost follows the change, never the log's length. A replaced
// log or a new filter reads the whole log again, and so does the rare change that moves a day's
// rows (an entry of a day met further down, when the clock went back).
//
// Follows the log of the state it is given, which must outlive it. Main thread only.
class ActivityListModel final : public QAbstractListModel {
 public:
  enum Role {
    startsDayRole = Qt::UserRole + 1,  // bool: the first row of its day
    expandedRole,                      // bool: the row is the expanded entry
  };

  // `limit`: only that many of the newest rows, in log order; none: every row, by day.
  explicit ActivityListModel(AgentState& state, std::optional<std::size_t> limit = std::nullopt,
                             QObject* parent = nullptr);

  // Calls `changed` (in `context`) after every change of the number of rows.
  void onRowCountChanged(QObject* context, const std::function<void()>& changed);

  ActivityFilter filter() const { return filter_; }
  void setFilter(ActivityFilter filter);

  // The one expanded entry, by id; it stays the expanded one while a filter hides it.
  const std::optional<std::string>& expanded() const { return expanded_; }
  void setExpanded(std::optional<std::string> id);

  // The entry of a row in [0, rowCount()).
  const ActivityEntry& entry(int row) const;
  // Whether `row` starts its day: the first row, or one whose day differs from the row above.
  bool startsDay(int row) const;
  // The row of a shown entry, by id.
  std::optional<int> rowOf(const std::string& id) const;
  // The time zone the days are read in: the system's as the rows were last read again (asking
  // the system costs more than the rest of a change).
  const QTimeZone& zone() const { return zone_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  // Display: the summary; and the roles above.
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  // Each entry is numbered as it comes, one more than the one before, so no row is renumbered
  // when entries come and go: the log index of number n is newest_ - n.
  struct Row {
    std::uint64_t number;
    QDate day;  // by day only
  };

  std::size_t logIndex(const Row& row) const {
    return static_cast<std::size_t>(newest_ - row.number);
  }
  Row rowAt(std::size_t logIndex) const;
  void logChanged(ActivityLogChange change);
  void entryAdded();
  void entriesDropped();
  void newestChanged();
  void rebuild();
  void count(QDate day, int by);

  const std::vector<ActivityEntry>& log_;
  std::optional<std::size_t> limit_;
  ActivityFilter filter_ = ActivityFilter::all;
  std::optional<std::string> expanded_;
  QTimeZone zone_;
  std::uint64_t newest_ = 0;
  std::deque<Row> rows_;  // top row first
  // By day only: the rows of each day, and whether the rows are in log order (no day was met
  // again further down), where the oldest entry is always the last row.
  std::map<QDate, int> days_;
  bool inLogOrder_ = true;
  boost::signals2::scoped_connection following_;
};

}  // namespace kelvo
