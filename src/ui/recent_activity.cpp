#include "ui/recent_activity.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/agent_state.hpp"
#include "platform/localization.hpp"
#include "ui/activity_list_model.hpp"
#include "ui/activity_row_delegate.hpp"
#include "ui/kelvo_style.hpp"
#include "ui/view_kit.hpp"

namespace kelvo {

using namespace ViewKit;

RecentActivity::RecentActivity(AgentState& state, std::function<void()> seeAll,
                               std::function<std::chrono::system_clock::time_point()> now,
                               QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("recent"));
  auto* layout = column(0);
  setLayout(layout);
  auto* header = row(8);
  header->setContentsMargins(0, 0, 0, 4);
  header->addWidget(text(L("menu.recent"), KelvoStyle::small(), true));
  header->addStretch(1);
  auto* all = linkButton(L("menu.seeAll"), true, "seeAll");
  QObject::connect(all, &QPushButton::clicked, [seeAll = std::move(seeAll)] {
    if (seeAll) seeAll();
  });
  header->addWidget(all);
  layout->addLayout(header);

  empty_ = text(L("activity.empty"), KelvoStyle::small(), true, "activityEmpty");
  empty_->setContentsMargins(0, 8, 0, 8);
  layout->addWidget(empty_);

  model_ = new ActivityListModel(state, kRows, this);
  list_ = activityListView("recentList");
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setUniformItemSizes(true);
  list_->setItemDelegate(new ActivityRowDelegate(*model_, *list_, true, std::move(now), {}));
  list_->setModel(model_);
  layout->addWidget(list_);

  model_->onRowCountChanged(this, [this] { fit(); });
  fit();
}

RecentActivity::~RecentActivity() = default;

void RecentActivity::fit() {
  const int rows = model_->rowCount();
  empty_->setVisible(rows == 0);
  list_->setVisible(rows > 0);
  int height = 0;
  for (int row = 0; row < rows; ++row) height += list_->sizeHintForRow(row);
  list_->setFixedHeight(height);
}

}  // namespace kelvo
