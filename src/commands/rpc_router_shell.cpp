// The requests that act through the shell, write files and read the clipboard, and the owner's
// confirmation that guards them.
// GCC 12 takes some coroutine frames here for ones freed with a mismatched operator delete;
// each is allocated and freed by the same frame class.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <boost/json/object.hpp>

#include "base/base64.hpp"
#include "commands/confirming.hpp"
#include "commands/rpc_router.hpp"
#include "desktop/file_access.hpp"
#include "desktop/hidden_apps_store.hpp"
#include "desktop/shell_runner.hpp"
#include "platform/pasteboard.hpp"
#include "protocol/json_coding.hpp"
#include "protocol/request_params.hpp"
#include "protocol/shell_models.hpp"

namespace kelvo {

namespace {

namespace param = protocol::param;
using platform::Task;

constexpr std::int64_t kConfirmationTimeoutMs = 60000;
constexpr std::int64_t kShellTimeoutMs = 60000;

template <class T>
T& require(T* service) {
  if (service == nullptr) refuse(AgentError::invalidRequest);
  return *service;
}

bool holdsNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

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

Task<boost::json::value> RpcRouter::shellRun(const RpcFrame& frame) {
  ShellRunner& shell = require(desktop_.shell);
  const std::string command(param::requireString(frame.params, "command"));
  const std::optional<std::string_view> cwdText = param::string(frame.params, "cwd");
  std::optional<std::string> cwd;
  if (cwdText) cwd.emplace(*cwdText);
  const std::int64_t timeoutMs =
      param::integer(frame.params, "timeoutMs").value_or(kShellTimeoutMs);
  auto env = param::stringMap(frame.params, "env");
  // What the owner is shown must be what runs: texts an argument vector would cut are refused
  // before anyone is asked.
  bool representable = !holdsNul(command) && !(cwd && holdsNul(*cwd));
  for (const auto& [name, value] : env.value_or(std::map<std::string, std::string>{})) {
    if (name.empty() || name.find('=') != std::string::npos || holdsNul(name) || holdsNul(value))
      representable = false;
  }
  if (!representable) refuse(AgentError::invalidRequest);
  // Nothing could run: the owner is not asked about a command that cannot start.
  shell.requireShell();

  const std::optional<ConnectionFacts> connection = co_await connectionOf(frame);
  const std::int64_t confirmationTimeoutMs =
      param::integer(frame.params, "confirmationTimeoutMs").value_or(kConfirmationTimeoutMs);
  ConfirmationSubject subject = ConfirmationSubject::shellCommand(command);
  co_await confirmIfAsked(connection, std::move(subject), confirmationTimeoutMs);

  std::string text = command;
  const ShellRunResult run =
      co_await shell.run(std::move(text), std::move(cwd), timeoutMs, std::move(env));
  if (connection) {
    const ShellRunRecord record{.command = command,
                                .exitCode = run.exitCode,
                                .durationMs = run.durationMs,
                                .timedOut = run.timedOut,
                                .agentName = frame.agentName};
    co_await onMain([&](RouterState& state) { state.logShellRun(*connection, record); });
  }
  const ShellResult result{.durationMS = run.durationMs,
                           .exitCode = run.exitCode,
                           .stderr = run.stderr,
                           .stdout = run.stdout,
                           .timedOut = run.timedOut,
                           .truncated = run.truncated};
  co_return json::toJson(result);
}

Task<boost::json::value> RpcRouter::filesUploadBegin(const RpcFrame& frame) {
  FileAccess& files = require(desktop_.files);
  const std::string path(param::requireString(frame.params, "path"));
  const std::string_view encoded = param::requireString(frame.params, "data");
  if (holdsNul(path)) refuse(AgentError::invalidRequest);
  // Too large is known from the length alone, before the content is decoded into memory.
  const std::optional<std::size_t> size = platform::base64DecodedSize(encoded);
  if (!size || *size > FileAccess::kMaxBytes) refuse(AgentError::invalidRequest);
  std::optional<std::string> data = platform::base64Decode(encoded);
  if (!data) refuse(AgentError::invalidRequest);

  const std::optional<ConnectionFacts> connection = co_await connectionOf(frame);
  // The owner gets the usual time whatever the request says.
  ConfirmationSubject subject = ConfirmationSubject::fileWrite(path);
  co_await confirmIfAsked(connection, std::move(subject), kConfirmationTimeoutMs);
  const auto written = static_cast<std::int64_t>(data->size());
  std::string target = path;
  co_await files.write(std::move(target), std::move(*data));
  co_return boost::json::object{{"ok", true}, {"sizeBytes", written}};
}

Task<boost::json::value> RpcRouter::clipboardGet(const RpcFrame&) {
  platform::Pasteboard& pasteboard = require(desktop_.pasteboard);
  std::optional<std::string> source;
  if (desktop_.clipboardSource) {
    source = co_await onMain([&](RouterState&) { return desktop_.clipboardSource(); });
  }
  if (source) {
    HiddenAppsStore& hidden = require(desktop_.hiddenApps);
    if (co_await hidden.isHidden(source)) refuse(AgentError::hiddenAppActive);
  }
  const std::optional<std::string> text =
      co_await onMain([&](RouterState&) { return pasteboard.text(); });
  co_return boost::json::object{{"text", text.value_or("")}};
}

}  // namespace kelvo
