#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/granted_connection.hpp"
#include "protocol/permissions.hpp"
#include "ui/activity_presentation.hpp"

class QVBoxLayout;

namespace kelvo {

class AgentState;
struct InterfaceServices;

// The main window's activity log: filter chips, then the filtered entries grouped by day, one
// of them expanded at a time. The filter and the expanded entry live as long as the panel.
class ActivityPanel final : public QWidget {
 public:
  ActivityPanel(AgentState& state, std::function<std::chrono::system_clock::time_point()> now,
                QWidget* parent = nullptr);
  void refresh();
  void setFilter(ActivityFilter filter);
  ActivityFilter filter() const { return filter_; }
  const std::optional<std::string>& expanded() const { return expanded_; }
  void toggle(const std::string& id);

 private:
  AgentState& state_;
  std::function<std::chrono::system_clock::time_point()> now_;
  ActivityFilter filter_ = ActivityFilter::all;
  std::optional<std::string> expanded_;
  QVBoxLayout* chips_;
  QVBoxLayout* list_;
};

// All connections by platform name, case-insensitively and as the locale orders them.
std::vector<GrantedConnection> sortedConnections(const AgentState& state);

// The side column: the connections as cards with their manage menus, then this computer's
// permissions and settings.
class SidePanel final : public QWidget {
 public:
  explicit SidePanel(InterfaceServices& services, QWidget* parent = nullptr);
  void setPermissions(const Permissions& permissions);
  void refresh();

 private:
  void buildConnections(QVBoxLayout* layout);
  void buildThisComputer(QVBoxLayout* layout);

  InterfaceServices& services_;
  Permissions permissions_;
  QVBoxLayout* layout_;
};

}  // namespace kelvo
