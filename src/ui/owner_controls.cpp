#include "ui/owner_controls.hpp"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <charconv>
#include <string>

#include "protocol/json_coding.hpp"
#include "recording/recording_policy.hpp"
#include "ui/recording_controls.hpp"

namespace kelvo {

namespace {

// Chooses the entry at `index` of the pop-up named `name`, as a person picking it does.
bool choose(QWidget& root, const char* name, int index) {
  auto* combo = root.findChild<QComboBox*>(QString::fromLatin1(name));
  if (combo == nullptr || index < 0 || index >= combo->count()) return false;
  combo->setCurrentIndex(index);
  Q_EMIT combo->activated(index);
  return true;
}

// True when `control` shows while `panel` is open. A control built while the panel is open is
// first shown on the next turn of the event loop, so only a control hidden on purpose (itself or
// a section holding it) does not count.
bool onShow(const QWidget& control, const QWidget& panel) {
  if (!panel.isVisible()) return false;
  for (const QWidget* widget = &control; widget != nullptr && widget != &panel;
       widget = widget->parentWidget()) {
    if (widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) return false;
  }
  return true;
}

bool disconnect(QWidget& main, std::string_view id) {
  for (auto* card : main.findChildren<QWidget*>(QStringLiteral("connectionCard"))) {
    if (card->property("connectionId").toString().toStdString() != id) continue;
    auto* manage = card->findChild<QToolButton*>(QStringLiteral("manage"));
    auto* action = manage && manage->menu()
                       ? manage->menu()->findChild<QAction*>(QStringLiteral("disconnect"))
                       : nullptr;
    if (action == nullptr) return false;
    action->trigger();
    return true;
  }
  return false;
}

}  // namespace

bool actOnViews(std::string_view command, const std::function<void()>& openPanel, QWidget& panel,
                QWidget& main) {
  if (command == "panel open") {
    openPanel();
    return true;
  }
  // The panel's controls take presses only while the panel is on show, as for the owner.
  if (command == "panel action") {
    auto* button = panel.findChild<QPushButton*>(QStringLiteral("statusAction"));
    if (button == nullptr || !onShow(*button, panel) || !button->isEnabled()) return false;
    button->click();
    return true;
  }
  constexpr std::string_view kAgent = "panel agent ";
  if (command.starts_with(kAgent)) {
    const auto ref = QString::fromUtf8(command.substr(kAgent.size()));
    for (auto* toggle : panel.findChildren<QPushButton*>(QStringLiteral("agentToggle"))) {
      if (toggle->property("agentRef").toString() != ref || !onShow(*toggle, panel) ||
          !toggle->isEnabled()) {
        continue;
      }
      toggle->click();
      return true;
    }
    return false;
  }
  if (command == "main action" || command == "main quit") {
    auto* button = main.findChild<QPushButton*>(
        QString::fromLatin1(command == "main action" ? "statusAction" : "quit"));
    if (button == nullptr || !button->isEnabled()) return false;
    button->click();
    return true;
  }
  constexpr std::string_view kDisconnect = "main disconnect ";
  constexpr std::string_view kRecording = "main recording ";
  constexpr std::string_view kRetention = "main retention ";
  if (command.starts_with(kDisconnect)) return disconnect(main, command.substr(kDisconnect.size()));
  if (command.starts_with(kRecording)) {
    const auto mode = json::fromRawValue<RecordingMode>(command.substr(kRecording.size()));
    if (!mode) return false;
    const auto& modes = RecordingControls::kModes;
    const auto found = std::find(modes.begin(), modes.end(), *mode);
    return choose(main, "recordingMode", static_cast<int>(found - modes.begin()));
  }
  if (command.starts_with(kRetention)) {
    const auto text = command.substr(kRetention.size());
    int days = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), days);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    const auto& choices = RecordingSettings::kRetentionChoices;
    const auto found = std::find(choices.begin(), choices.end(), days);
    if (found == choices.end()) return false;
    return choose(main, "retention", static_cast<int>(found - choices.begin()));
  }
  return false;
}

}  // namespace kelvo
