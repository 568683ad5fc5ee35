// The activity log's rows as the views list them: after every kind of change the rows are what
// the activity presentation's day grouping makes of the whole log, while a change at the cap is
// applied as rows inserted and removed, never by reading the log again.

#include "ui/activity_list_model.hpp"

#include <cstdio>

#include "protocol/json_coding.hpp"
#include "protocol/json_value.hpp"
#include "ui_fixture.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

class ActivityListModelTest : public UiTest {
 protected:
  // Seeds a stored log of `count` entries, newest first, one every `step` back from `newest`,
  // and restores it. The file is written once, at the end: a write per change would only slow
  // the tests down.
  void restore(int count, base::WallTime newest, std::chrono::seconds step) {
    settings->coalesceWrites([](std::function<void()>) {});
    std::vector<ActivityEntry> stored;
    for (int i = 0; i < count; ++i) {
      char id[64];
      std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
      ActivityEntry e;
      e.id = id;
      e.at = newest - i * step;
      e.platformName = "Acme";
      e.summary = "stored " + std::to_string(i);
      e.kind = i % 3 == 0 ? ActivityKind::mac : ActivityKind::actions;
      stored.push_back(std::move(e));
    }
    settings->setData(AgentState::kActivityKey, json::serialize(json::toJson(stored)));
    state->startObserving();
  }

  // A model of the state's log, counting how its rows changed.
  struct Followed {
    Followed(AgentState& state, std::optional<std::size_t> limit) : model(state, limit) {
      QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { ++resets; });
      QObject::connect(
          &model, &QAbstractItemModel::rowsInserted,
          [this](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
      QObject::connect(
          &model, &QAbstractItemModel::rowsRemoved,
          [this](const QModelIndex&, int first, int last) { removed += last - first + 1; });
    }
    std::vector<std::string> ids() const {
      std::vector<std::string> out;
      for (int row = 0; row < model.rowCount(); ++row) out.push_back(model.entry(row).id);
      return out;
    }
    ActivityListModel model;
    int resets = 0, inserted = 0, removed = 0;
  };

  // What the rows must be: every day of the filtered log as the presentation groups it; or the
  // newest `limit` entries in log order.
  std::vector<std::string> expected(ActivityFilter filter,
                                    std::optional<std::size_t> limit = std::nullopt) {
    std::vector<ActivityEntry> kept;
    for (const auto& e : state->activity()) {
      if (matches(filter, e)) kept.push_back(e);
    }
    std::vector<std::string> out;
    if (limit) {
      for (std::size_t i = 0; i < kept.size() && i < *limit; ++i) out.push_back(kept[i].id);
      return out;
    }
    for (const auto& day : ActivityPresentation::days(kept, time.wall().now())) {
      for (const auto& e : day.entries) out.push_back(e.id);
    }
    return out;
  }
  // Rows starting a day, by the presentation's grouping.
  static std::vector<int> dayStarts(const ActivityListModel& model) {
    std::vector<int> out;
    for (int row = 0; row < model.rowCount(); ++row) {
      if (model.data(model.index(row), ActivityListModel::startsDayRole).toBool()) {
        out.push_back(row);
      }
    }
    return out;
  }
  void logAction(const std::string& summary) {
    state->log("Acme", summary, {.kind = ActivityKind::actions, .connectionId = "c1"});
  }
};

TEST_F(ActivityListModelTest, RowsAreTheDayGroupsOfTheLogAfterEveryKindOfChange) {
  // 510 stored entries (over the cap, as a restored log may be), the newest two days ahead of
  // the clock, so that entries logged now belong to a day met further down.
  const auto now = time.wall().now();
  restore(510, now + 48h, 20min);
  Followed all(*state, std::nullopt);
  Followed agents(*state, std::nullopt);
  agents.model.setFilter(ActivityFilter::agents);
  Followed recent(*state, 3);

  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"restored as stored", [] {}},
      {"an entry of a day met further down", [&] { logAction("now"); }},
      {"another the same day", [&] { logAction("now again"); }},
      {"a look", [&] { state->logLooked("Acme", "c1", "Ada", time.wall().now()); }},
      {"a look folded in", [&] { state->logLooked("Acme", "c1", "Ada", time.wall().now()); }},
      {"a look folded in three days back",
       [&] { state->logLooked("Acme", "c1", "Ada", time.wall().now() - 72h); }},
      {"a grant",
       [&] {
         state->grant(GrantedConnection{
             .id = "c1", .platformName = "Acme", .scopes = {AgentScope::screen}, .policy = {}});
       }},
      {"a rename",
       [&] {
         state->renameConnections({{"c1", "Acme 2"}});
       }},
      {"forty more",
       [&] {
         for (int i = 0; i < 40; ++i) logAction("more " + std::to_string(i));
       }},
  };
  for (const auto& [what, step] : steps) {
    SCOPED_TRACE(what);
    step();
    EXPECT_EQ(all.ids(), expected(ActivityFilter::all));
    EXPECT_EQ(agents.ids(), expected(ActivityFilter::agents));
    EXPECT_EQ(recent.ids(), expected(ActivityFilter::all, 3));
    EXPECT_EQ(state->activity().size(),
              std::string_view(what) == "restored as stored" ? 510u : 500u);
  }
  // The rows start a day where the presentation's groups start.
  std::vector<int> starts;
  int row = 0;
  std::vector<ActivityEntry> log(state->activity().begin(), state->activity().end());
  for (const auto& day : ActivityPresentation::days(log, time.wall().now())) {
    starts.push_back(row);
    row += static_cast<int>(day.entries.size());
  }
  EXPECT_EQ(dayStarts(all.model), starts);
}

TEST_F(ActivityListModelTest, AtTheCapAnEntryIsOneRowInAndOneOutWhateverTheFilter) {
  restore(500, time.wall().now() - 1min, 1min);
  Followed all(*state, std::nullopt);
  Followed macOnly(*state, std::nullopt);
  macOnly.model.setFilter(ActivityFilter::mac);
  Followed recent(*state, 3);
  const int macRows = macOnly.model.rowCount();
  for (Followed* followed : {&all, &macOnly, &recent}) followed->resets = 0;

  // 600 moves (the log turned over), a look folded into the one before after every fourth.
  const auto look = [&] { state->logLooked("Acme", "c1", "Ada", time.wall().now()); };
  for (int i = 0; i < 600; ++i) {
    logAction("move " + std::to_string(i));
    if (i % 4 == 3) {
      look();
      look();
    }
    time.advance(1s);
  }
  EXPECT_EQ(all.resets + macOnly.resets + recent.resets, 0) << "no change read the whole log";
  EXPECT_EQ(all.ids(), expected(ActivityFilter::all));
  EXPECT_EQ(all.inserted, 750);
  EXPECT_EQ(all.removed, 750);
  // The mac entries leave one by one at the end; no new one comes.
  EXPECT_EQ(macOnly.removed, macRows);
  EXPECT_EQ(macOnly.model.rowCount(), 0);
  EXPECT_EQ(recent.ids(), expected(ActivityFilter::all, 3));
  EXPECT_EQ(recent.model.entry(0).count, 2);
  EXPECT_EQ(recent.model.entry(1).summary, "move 599");
}

TEST_F(ActivityListModelTest, TheExpandedEntryIsKeptByIdThroughFiltersAndNewRows) {
  logAction("first");
  state->log("Acme", "granted", {.kind = ActivityKind::connection, .detail = "screen"});
  Followed all(*state, std::nullopt);
  const std::string granted = state->activity().front().id;
  all.model.setExpanded(granted);
  const auto expandedRows = [&] {
    std::vector<int> rows;
    for (int row = 0; row < all.model.rowCount(); ++row) {
      if (all.model.data(all.model.index(row), ActivityListModel::expandedRole).toBool()) {
        rows.push_back(row);
      }
    }
    return rows;
  };
  EXPECT_EQ(expandedRows(), std::vector<int>{0});
  logAction("second");
  EXPECT_EQ(expandedRows(), std::vector<int>{1});
  all.model.setFilter(ActivityFilter::agents);
  EXPECT_TRUE(expandedRows().empty());
  all.model.setFilter(ActivityFilter::all);
  EXPECT_EQ(expandedRows(), std::vector<int>{1});
  EXPECT_EQ(all.model.expanded(), granted);
}

}  // namespace
}  // namespace kelvo::testing
