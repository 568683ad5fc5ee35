#include "ui/activity_list_model.hpp"

#include <QString>
#include <algorithm>

#include "app/agent_state.hpp"

namespace kelvo {

ActivityListModel::ActivityListModel(AgentState& state, std::optional<std::size_t> limit,
                                     QObject* parent)
    : QAbstractListModel(parent), log_(state.activity()), limit_(limit) {
  following_ = state.signals().activity.connect(
      [this](const std::vector<ActivityEntry>&, ActivityLogChange change) { logChanged(change); });
  rebuild();
}

void ActivityListModel::onRowCountChanged(QObject* context, const std::function<void()>& changed) {
  QObject::connect(this, &QAbstractItemModel::modelReset, context, changed);
  QObject::connect(this, &QAbstractItemModel::rowsInserted, context, changed);
  QObject::connect(this, &QAbstractItemModel::rowsRemoved, context, changed);
}

ActivityListModel::Row ActivityListModel::rowAt(std::size_t logIndex) const {
  return Row{newest_ - logIndex,
             limit_ ? QDate() : ActivityPresentation::day(log_[logIndex].at, zone_)};
}

void ActivityListModel::count(QDate day, int by) {
  auto& rows = days_[day];
  rows += by;
  if (rows <= 0) days_.erase(day);
}

void ActivityListModel::logChanged(ActivityLogChange change) {
  switch (change) {
    case ActivityLogChange::added:
      entryAdded();
      return;
    case ActivityLogChange::newestChanged:
      newestChanged();
      return;
    case ActivityLogChange::replaced:
      break;
  }
  rebuild();
}

void ActivityListModel::entryAdded() {
  ++newest_;
  if (!log_.empty() && matches(filter_, log_.front())) {
    const Row row = rowAt(0);
    if (!limit_) {
      // A day met again further down moves up whole: read again.
      const bool sameDayAsTop = !rows_.empty() && rows_.front().day == row.day;
      if (!sameDayAsTop && days_.contains(row.day)) return rebuild();
      count(row.day, 1);
    }
    beginInsertRows({}, 0, 0);
    rows_.push_front(row);
    endInsertRows();
    // The row below loses its day heading when it shares the new row's day.
    if (rows_.size() > 1) Q_EMIT dataChanged(index(1), index(1), {startsDayRole});
  }
  entriesDropped();
}

void ActivityListModel::entriesDropped() {
  if (!inLogOrder_) {
    // The oldest entries' rows may be anywhere: read again when one is gone.
    if (std::any_of(rows_.begin(), rows_.end(),
                    [this](const Row& row) { return logIndex(row) >= log_.size(); })) {
      rebuild();
    }
    return;
  }
  std::size_t keep = rows_.size();
  if (limit_) keep = std::min(keep, *limit_);
  while (keep > 0 && logIndex(rows_[keep - 1]) >= log_.size()) --keep;
  if (keep == rows_.size()) return;
  beginRemoveRows({}, static_cast<int>(keep), static_cast<int>(rows_.size()) - 1);
  if (!limit_) {
    for (std::size_t row = keep; row < rows_.size(); ++row) count(rows_[row].day, -1);
  }
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(keep), rows_.end());
  endRemoveRows();
}

void ActivityListModel::newestChanged() {
  if (rows_.empty() || rows_.front().number != newest_) return;
  // A merged look takes the time of the latest look: on another day, its row may move.
  if (!limit_ && rowAt(0).day != rows_.front().day) return rebuild();
  Q_EMIT dataChanged(index(0), index(0));
}

void ActivityListModel::rebuild() {
  beginResetModel();
  zone_ = QTimeZone::systemTimeZone();
  rows_.clear();
  days_.clear();
  newest_ = log_.size();
  inLogOrder_ = true;
  if (limit_) {
    for (std::size_t i = 0; i < log_.size() && rows_.size() < *limit_; ++i) {
      if (matches(filter_, log_[i])) rows_.push_back(rowAt(i));
    }
  } else {
    // Gathered by day, the days in the order first met.
    std::vector<std::deque<Row>> groups;
    for (std::size_t i = 0; i < log_.size(); ++i) {
      if (!matches(filter_, log_[i])) continue;
      const Row row = rowAt(i);
      auto found = std::find_if(groups.begin(), groups.end(),
                                [&](const auto& group) { return group.front().day == row.day; });
      if (found == groups.end()) found = groups.insert(groups.end(), std::deque<Row>{});
      found->push_back(row);
    }
    for (const auto& group : groups) {
      // Out of log order when a day holds an entry newer than the previous day's oldest.
      if (!rows_.empty() && rows_.back().number < group.front().number) inLogOrder_ = false;
      rows_.insert(rows_.end(), group.begin(), group.end());
      days_[group.front().day] = static_cast<int>(group.size());
    }
  }
  endResetModel();
}

void ActivityListModel::setFilter(ActivityFilter filter) {
  if (filter == filter_) return;
  filter_ = filter;
  rebuild();
}

void ActivityListModel::setExpanded(std::optional<std::string> id) {
  if (id == expanded_) return;
  const std::optional<int> before = expanded_ ? rowOf(*expanded_) : std::nullopt;
  expanded_ = std::move(id);
  const std::optional<int> after = expanded_ ? rowOf(*expanded_) : std::nullopt;
  for (const auto& row : {before, after}) {
    if (row) Q_EMIT dataChanged(index(*row), index(*row), {expandedRole});
  }
}

const ActivityEntry& ActivityListModel::entry(int row) const {
  return log_[logIndex(rows_[static_cast<std::size_t>(row)])];
}

bool ActivityListModel::startsDay(int row) const {
  if (row <= 0) return true;
  const auto at = static_cast<std::size_t>(row);
  return rows_[at].day != rows_[at - 1].day;
}

std::optional<int> ActivityListModel::rowOf(const std::string& id) const {
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (log_[logIndex(rows_[row])].id == id) return static_cast<int>(row);
  }
  return std::nullopt;
}

int ActivityListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ActivityListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(entry(index.row()).summary);
    case startsDayRole:
      return startsDay(index.row());
    case expandedRole:
      return expanded_ && *expanded_ == entry(index.row()).id;
    default:
      return {};
  }
}

}  // namespace kelvo
