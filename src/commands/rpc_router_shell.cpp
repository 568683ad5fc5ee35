// The requests that act through the shell, write files and read the clipboard, and the owner's
// confirmation that guards them.
// GCC 12 takes some coroutine frames here for ones freed with a mismatched operator delete;
// each is allocated and freed by the same frame class.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "base/base64.hpp"
#include "commands/confirming.hpp"
#include "commands/required_service.hpp"
#include "commands/rpc_router.hpp"
#include "desktop/file_access.hpp"
#include "desktop/hidden_apps_store.hpp"
#include "desktop/shell_runner.hpp"
#include "platform/pasteboard.hpp"
#include "protocol/clipboard_text.hpp"
#include "protocol/file_models.hpp"
#include "protocol/json_coding.hpp"
#include "protocol/shell_models.hpp"

namespace kelvo {

namespace {

using platform::Task;

constexpr std::int64_t kConfirmationTimeoutMs = 60000;

}  // namespace

Task<std::optional<ConnectionFacts>> RpcRouter::connectionOf(const RpcFrame& frame) {
  co_return co_await onMain(
      [&](RouterState& state) { return state.connection(frame.connectionId); });
}

Task<void> RpcRouter::confirmIfAsked(const std::optional<ConnectionFacts>& connection,
                                     ConfirmationSubject subject, std::int64_t timeoutMs) {
  if (mode_ != AgentMode::connected || !connection) co_return;
  if (!connection->policy.requiresConfirmation(subject)) co_return;
  // Nobody to ask: what needs the owner's word does not run without it.
  if (desktop_.confirmations == nullptr) refuse(AgentError::deniedByUser);
  std::string platformName = connection->platformName;
  co_await desktop_.confirmations->confirm(std::move(subject), std::move(platformName), timeoutMs);
}

}  // namespace kelvo

namespace kelvo::handlers {

Task<boost::json::value> shellRun(RpcRouter& router, const RpcFrame& frame) {
  ShellRunner& shell = require(router.desktop().shell);
  ShellParams request = ShellParams::read(frame.params);
  // What the owner is shown must be what runs: texts an argument vector would cut are refused
  // before anyone is asked.
  if (!ShellRunner::representable(request)) refuse(AgentError::invalidRequest);
  // Nothing could run: the owner is not asked about a command that cannot start.
  shell.requireShell();

  const std::optional<ConnectionFacts> connection = co_await router.connectionOf(frame);
  ConfirmationSubject subject = ConfirmationSubject::shellCommand(request.command);
  co_await router.confirmIfAsked(connection, std::move(subject), request.confirmationTimeoutMs);

  const std::string command = request.command;
  const ShellResult run = co_await shell.run(std::move(request));
  if (connection) {
    const ShellRunRecord record{.command = command,
                                .exitCode = static_cast<std::int32_t>(run.exitCode),
                                .durationMs = run.durationMs,
                                .timedOut = run.timedOut,
                                .agentName = frame.agentName};
    co_await router.onMain([&](RouterState& state) { state.logShellRun(*connection, record); });
  }
  co_return json::toJson(run);
}

Task<boost::json::value> filesUploadBegin(RpcRouter& router, const RpcFrame& frame) {
  FileAccess& files = require(router.desktop().files);
  FileUploadParams request = FileUploadParams::read(frame.params);

  const std::optional<ConnectionFacts> connection = co_await router.connectionOf(frame);
  // The owner gets the usual time whatever the request says.
  ConfirmationSubject subject = ConfirmationSubject::fileWrite(request.path);
  co_await router.confirmIfAsked(connection, std::move(subject), kConfirmationTimeoutMs);
  co_return json::toJson(co_await files.upload(std::move(request)));
}

Task<boost::json::value> clipboardGet(RpcRouter& router, const RpcFrame&) {
  platform::Pasteboard& pasteboard = require(router.desktop().pasteboard);
  std::optional<std::string> source;
  if (router.desktop().clipboardSource) {
    source =
        co_await router.onMain([&](RouterState&) { return router.desktop().clipboardSource(); });
  }
  if (source) {
    HiddenAppsStore& hidden = require(router.desktop().hiddenApps);
    if (co_await hidden.isHidden(source)) refuse(AgentError::hiddenAppActive);
  }
  const std::optional<std::string> text =
      co_await router.onMain([&](RouterState&) { return pasteboard.text(); });
  co_return json::toJson(ClipboardText{.text = text.value_or("")});
}

}  // namespace kelvo::handlers
