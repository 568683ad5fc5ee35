#include "app/terminal_report.hpp"

#include <unistd.h>

#include "app/agent_state.hpp"
#include "app/link_coordinator.hpp"
#include "commands/confirmation_presenter.hpp"
#include "platform/localization.hpp"

namespace kelvo {

TerminalReport::TerminalReport(Output output, bool verbose)
    : output_(std::move(output)), verbose_(verbose) {}

TerminalReport::~TerminalReport() = default;

void TerminalReport::observe(AgentState& state) {
  state_ = &state;
  gateway_ = state.gateway();
  auto& signals = state.signals();
  connections_.emplace_back(
      signals.gateway.connect([this](const GatewayConnectionState& s) { gatewayChanged(s); }));
  connections_.emplace_back(signals.paused.connect([this](bool p) { pausedChanged(p); }));
}

void TerminalReport::observe(LinkCoordinator& link) {
  connections_.emplace_back(link.signals().resolved.connect(
      [this](const std::string& platform) { line(L("terminal.link.resolved", platform)); }));
  connections_.emplace_back(link.signals().completed.connect(
      [this](const std::string& platform) { line(L("terminal.link.completed", platform)); }));
  connections_.emplace_back(link.signals().failed.connect(
      [this](const std::string& reason) { line(L("terminal.link.refused", reason)); }));
  // Not the service's refusal: the keyring here could not give or keep the token.
  connections_.emplace_back(
      link.signals().keyringFailed.connect([this](const std::string& reason) { line(reason); }));
  connections_.emplace_back(
      link.signals().waitsForKeyring.connect([this](const std::string& why) { line(why); }));
  connections_.emplace_back(
      link.signals().denied.connect([this](const std::string& platformName, bool isPersonal) {
        answered(isPersonal ? L("consent.personal") : L("consent.platformAsks", platformName),
                 L("confirm.deny"));
      }));
}

void TerminalReport::observe(ConfirmationPresenter& confirmations) {
  connections_.emplace_back(confirmations.answered().connect(
      [this](const platform::QuestionPanels::Texts& question, ConfirmationDecision decision) {
        switch (decision.kind) {
          case ConfirmationDecision::Kind::allowed:
            answered(question.title, decision.remember ? question.allowTitle + " (" +
                                                             L("confirm.rememberSession") + ")"
                                                       : question.allowTitle);
            return;
          case ConfirmationDecision::Kind::denied:
            answered(question.title, question.denyTitle);
            return;
          case ConfirmationDecision::Kind::timedOut:
            line(L("terminal.unanswered", question.title));
            return;
        }
      }));
}

void TerminalReport::started(std::string_view version, std::string_view backend,
                             std::string_view settingsFile) {
  line(L("terminal.started", version, backend, settingsFile));
}

void TerminalReport::startSequenceDone() {
  if (state_ && state_->gateway().is(GatewayConnectionState::Case::notLinked)) notLinked();
}

void TerminalReport::notLinked() {
  line(L("gateway.notLinked") + ". " + L("gateway.notLinked.detail") + " " +
       L("terminal.howToLink"));
}

void TerminalReport::gatewayChanged(const GatewayConnectionState& state) {
  const std::optional<GatewayConnectionState> previous = std::exchange(gateway_, state);
  using Case = GatewayConnectionState::Case;
  switch (state.kind()) {
    case Case::notLinked:
      notLinked();
      return;
    case Case::connecting:
      // The retrying line already announced this attempt.
      if (previous && previous->is(Case::retrying)) return;
      line(L("gateway.connecting"));
      return;
    case Case::connected:
      line(L("activity.connected"));
      return;
    case Case::retrying:
    case Case::tokenRejected:
    case Case::updateRequired:
      line(state.title() + ": " + state.detail().value_or(""));
      return;
    case Case::keyringLocked:
      line(L("terminal.keyringLocked"));
      return;
    case Case::noKeyring:
      line(L("terminal.noKeyring"));
      return;
    case Case::keyringNotAnswering:
      line(L("terminal.keyringNotAnswering"));
      return;
    case Case::keyringFailing:
      line(L("terminal.keyringFailing", state.reason()));
      return;
  }
}

void TerminalReport::pauseCause(std::string cause) {
  pauseCause_ = std::move(cause);
}

void TerminalReport::pausedChanged(bool paused) {
  std::string text = paused ? L("status.paused") : L("terminal.resumed");
  if (!pauseCause_.empty()) text += " (" + std::exchange(pauseCause_, {}) + ")";
  line(text);
}

void TerminalReport::answered(std::string_view question, std::string_view answer) {
  line(L("terminal.answered", question, answer));
}

void TerminalReport::recordingSaved(std::string_view name) {
  line(L("terminal.recordingSaved", name));
}

void TerminalReport::recordingUploaded(std::string_view name) {
  line(L("terminal.recordingUploaded", name));
}

void TerminalReport::quitting() {
  line(L("terminal.quitting"));
}

void TerminalReport::request(std::string_view method, std::string_view connection,
                             std::string_view outcome, std::chrono::microseconds took) {
  if (!verbose_) return;
  const double ms = static_cast<double>(took.count()) / 1000.0;
  line(L("terminal.request", method, connection.empty() ? std::string_view("-") : connection,
         outcome, ms));
}

void TerminalReport::line(std::string_view text) const {
  if (!output_) return;
  std::string clean(text);
  for (char& c : clean) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  output_(clean);
}

TerminalReport::Output standardErrorOutput() {
  return [](std::string_view line) {
    // One write per line, so lines from several threads never interleave.
    std::string text = "KelvoAgent: ";
    text.append(line).append("\n");
    std::size_t written = 0;
    while (written < text.size()) {
      const ssize_t n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
      if (n <= 0) return;
      written += static_cast<std::size_t>(n);
    }
  };
}

}  // namespace kelvo
