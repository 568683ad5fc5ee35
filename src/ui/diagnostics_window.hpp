#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "app/diagnostics_model.hpp"
#include "base/reference_date.hpp"
#include "ui/interface_services.hpp"

class QComboBox;
class QVBoxLayout;

namespace kelvo {

// The diagnostics window: the service connection with its addresses, the two permissions, the
// availability and its recent history, the tree inspector, the hidden applications editor and the
// confirmation-panel test, scrolling in a window kSize large, or less tall where its screen is
// shorter (keepOnScreen). The connection and state sections follow what they show of AgentState,
// while shown (a hidden window builds them as it is shown); the rest follow the model. Top-level
// window unless given a parent; main thread only.
class DiagnosticsWindow final : public QWidget {
 public:
  static constexpr QSize kSize{600, 700};
  static constexpr int kLeastHeight = 240;

  struct Addresses {
    std::string socket;  // the service's WebSocket address
    std::string link;    // the link service's HTTP base
  };

  DiagnosticsWindow(InterfaceServices& services, DiagnosticsModel& model, Addresses addresses,
                    QWidget* parent = nullptr);
  ~DiagnosticsWindow() override;

  // "HH:mm:ss" in local time.
  static std::string clockTime(base::WallTime at);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // A section's input changed: rebuilt now when shown, else as the window is shown.
  void changed(bool& stale);
  void rebuildServer();
  void rebuildState();
  void rebuildModelSections();
  static void fillPicker(QComboBox* picker, const char* firstKey, std::int32_t selected,
                         const std::vector<DiagnosticsModel::RunningApp>& apps);

  InterfaceServices& services_;
  DiagnosticsModel& model_;
  Addresses addresses_;
  QVBoxLayout* server_;
  QVBoxLayout* permissions_;
  QVBoxLayout* state_;
  QVBoxLayout* tree_;
  QVBoxLayout* hidden_;
  QVBoxLayout* confirm_;
  bool serverStale_ = false;
  bool stateStale_ = false;
  std::vector<boost::signals2::scoped_connection> connections_;
};

}  // namespace kelvo
