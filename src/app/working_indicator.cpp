#include "app/working_indicator.hpp"

#include "app/agent_state.hpp"
#include "platform/localization.hpp"
#include "recording/recording_state.hpp"

namespace kelvo {

WorkingIndicatorController::WorkingIndicatorController(Services services)
    : services_(std::move(services)) {}

WorkingIndicatorController::~WorkingIndicatorController() {
  connections_.clear();
  panel_.reset();
}

void WorkingIndicatorController::start() {
  if (!connections_.empty()) return;
  auto& signals = services_.state.signals();
  connections_.emplace_back(signals.isAgentWorking.connect([this](bool flag) { working(flag); }));
  connections_.emplace_back(
      signals.liveAgents.connect([this](const ComputerAgents&) { badgeChanged(); }));
  connections_.emplace_back(services_.recording.changed.connect([this](bool) { badgeChanged(); }));
  working(services_.state.isAgentWorking());
}

void WorkingIndicatorController::working(bool working) {
  // Only changes count: a repeated true never builds a second panel.
  if (last_ == working) return;
  last_ = working;
  if (!working) {
    panel_.reset();
    return;
  }
  if (panel_) return;
  const auto screens = services_.screens.list();
  if (screens.empty() || !services_.makePanel) return;
  // The frame stays where it was made; the next showing takes the first screen of that moment.
  panel_ = services_.makePanel(screens.front(), *this);
}

std::string WorkingIndicatorController::badge() const {
  const auto& holder = services_.state.liveAgents().holder;
  return badgeText(holder ? std::optional(holder->name) : std::nullopt,
                   services_.recording.isRecording());
}

std::string WorkingIndicatorController::badgeText(const std::optional<std::string>& holder,
                                                  bool recording) {
  if (holder) {
    return recording ? L("indicator.badgeAgentRecording", *holder)
                     : L("indicator.badgeAgent", *holder);
  }
  return recording ? L("indicator.badgeRecording") : L("indicator.badge");
}

}  // namespace kelvo
