#pragma once

#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "app/diagnostics_model.hpp"
#include "base/reference_date.hpp"
#include "ui/interface_services.hpp"

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kelvo {

class AnswerHold;

// The diagnostics window: the service connection with its addresses, the two permissions, the
// availability and its recent history, the tree inspector, the hidden applications editor and the
// confirmation-panel test, scrolling in a window kSize large, or less tall where its screen is
// shorter (keepOnScreen). The connection and state sections follow what they show of AgentState,
// while shown (a hidden window builds them as it is shown); the rest follow the model. Top-level
// window unless given a parent; main thread only.
//
// "Unhide" gives agents back an application the owner hid: it keeps the window's answer hold
// (AnswerHold, with the services' workspace and clock), each row's button meaning its own
// identifier, and a refusal is said under the list in room kept for it. The hidden applications
// change in place, one row per identifier, so that a change elsewhere (the tree inspector's
// countdown) never builds a button the owner is looking at anew.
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
  // The hidden applications section: built once, then drawn from the model.
  void buildHidden();
  void drawHidden();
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
  struct HiddenRow {
    QWidget* widget;
    QLabel* name;
    QLabel* id;
    QPushButton* unhide;
  };
  QComboBox* hidePicker_ = nullptr;
  QPushButton* hide_ = nullptr;
  std::optional<std::vector<DiagnosticsModel::RunningApp>> offered_;  // as the picker has them
  QLabel* hiddenEmpty_ = nullptr;
  QWidget* hiddenList_ = nullptr;  // the card, what a refused Unhide was, the closing hints
  QVBoxLayout* hiddenRows_ = nullptr;
  QLabel* unhideSaid_ = nullptr;
  std::map<std::string, HiddenRow> hiddenRowsById_;
  AnswerHold* hold_ = nullptr;  // the window's, once shown
  bool serverStale_ = false;
  bool stateStale_ = false;
  std::vector<boost::signals2::scoped_connection> connections_;
};

}  // namespace kelvo
