#pragma once

#include <QWidget>
#include <chrono>
#include <functional>

class QListView;

namespace kelvo {

class ActivityListModel;
class AgentState;

// The tray panel's recent activity: "menu.recent" with the "menu.seeAll" link, then the three
// newest entries as compact rows, each with a divider below, or the empty text. The rows are a
// list view over an ActivityListModel of three rows that follows the log change by change; the
// panel around it is not rebuilt for a new entry.
class RecentActivity final : public QWidget {
 public:
  static constexpr std::size_t kRows = 3;

  RecentActivity(AgentState& state, std::function<void()> seeAll,
                 std::function<std::chrono::system_clock::time_point()> now,
                 QWidget* parent = nullptr);
  ~RecentActivity() override;

  const ActivityListModel& model() const { return *model_; }
  QListView& list() { return *list_; }

 private:
  void fit();

  ActivityListModel* model_;
  QListView* list_;
  QWidget* empty_;
};

}  // namespace kelvo
