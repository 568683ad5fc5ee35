#include "commands/rpc_router.hpp"

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>

#include "platform/hop.hpp"
#include "protocol/json_coding.hpp"
#include "protocol/request_params.hpp"

namespace kelvo {

namespace {

using platform::Task;

// The permission a scope needs before its request may run; none for scopes that need none.
bool permissionGranted(std::optional<AgentScope> scope, const Permissions& granted) {
  if (scope == AgentScope::input) return granted.accessibility;
  if (scope == AgentScope::screen) return granted.screenRecording;
  return true;
}

}  // namespace

RpcRouter::RpcRouter(Services services)
    : executor_(std::move(services.executor)),
      main_(std::move(services.main)),
      state_(services.state),
      permissions_(std::move(services.permissions)),
      mode_(services.mode),
      desktop_(std::move(services.desktop)),
      wall_(services.wall) {
  if (!permissions_) throw std::invalid_argument("RpcRouter needs a permissions provider");
}

Task<RpcReply> RpcRouter::handle(RpcFrame frame) {
  // runOn() would post once more when the reply is ready without a wait (most requests): the
  // caller is resumed here by dispatch instead, so a trivial request is not handed to another
  // pool thread on its way back.
  auto start = [this](auto resume, const RpcFrame* request) {
    auto caller = std::make_shared<decltype(resume)>(std::move(resume));
    platform::spawn(executor_, [this, caller, request]() -> Task<void> {
      std::exception_ptr failure;
      RpcReply answer;
      try {
        answer = co_await reply(*request);
      } catch (...) {
        failure = std::current_exception();
      }
      boost::asio::dispatch(boost::asio::get_associated_executor(*caller),
                            [caller, failure, a = std::move(answer)]() mutable {
                              std::move (*caller)(failure, std::move(a));
                            });
    });
  };
  co_return co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable),
                                                 void(std::exception_ptr, RpcReply)>(
      start, boost::asio::use_awaitable, &frame);
}

Task<RpcReply> RpcRouter::reply(const RpcFrame& frame) {
  std::exception_ptr failure;
  try {
    const Method* row = method(frame.method);
    co_await preflight(row, frame);
    boost::json::value result = co_await dispatch(row, frame);
    co_return successReply(frame.id, std::move(result));
  } catch (...) {
    // Details may need a hop to the main thread, and a catch block cannot co_await.
    failure = std::current_exception();
  }
  co_return co_await errorReplyFor(frame, failure);
}

Task<RpcReply> RpcRouter::errorReplyFor(const RpcFrame& frame, std::exception_ptr failure) {
  std::optional<AgentError> refusal;
  std::optional<RpcReply> finished;
  try {
    std::rethrow_exception(failure);
  } catch (const DetailedAgentError& detailed) {
    // Its own message and details, "details" even when empty.
    finished = errorReply(frame.id, wireCode(detailed.error), detailed.message, detailed.details);
  } catch (const AgentErrorException& error) {
    refusal = error.error();
  } catch (const protocol::InvalidRequest&) {
    refusal = AgentError::invalidRequest;
  } catch (...) {
    // The failure's own text is not sent.
    finished = internalErrorReply(frame.id);
  }
  if (finished) co_return std::move(*finished);

  std::optional<Details> extra;
  try {
    extra = co_await details(*refusal, frame.method);
  } catch (...) {
    co_return internalErrorReply(frame.id);
  }
  std::string_view text = message(*refusal);
  // A missing permission is named in the message too, in this desktop's words.
  if (*refusal == AgentError::permissionMissing && extra && extra->contains("permission")) {
    text = missingPermissionMessage(extra->at("permission"));
  }
  co_return errorReply(frame.id, wireCode(*refusal), text, extra);
}

Task<std::optional<RpcRouter::Details>> RpcRouter::details(AgentError error,
                                                           std::string_view method) {
  switch (error) {
    case AgentError::machineUnavailable: {
      // A refusal of the availability check carries its reason already (admit()); this one
      // came from the handler, which found no screen or no application to read.
      const Availability stored =
          co_await onMain([](RouterState& state) { return state.availability(); });
      if (stored != Availability::ready) {
        co_return Details{{"reason", std::string(json::rawValue(stored))}};
      }
      co_return Details{{"reason", method == "ui.tree" ? "no_application" : "no_screen"}};
    }
    case AgentError::permissionMissing: {
      const Permissions granted = permissions_();
      co_return Details{
          {"permission", granted.screenRecording ? "accessibility" : "screenRecording"}};
    }
    default:
      co_return std::nullopt;
  }
}

Task<void> RpcRouter::preflight(const Method* row, const RpcFrame& frame) {
  if (row != nullptr && row->serviceOnly) co_return;

  const std::optional<AgentScope> scope = row != nullptr ? row->scope : std::nullopt;
  co_await admit(mode_ == AgentMode::connected ? scope : std::nullopt, frame.connectionId);
  if (!permissionGranted(scope, permissions_())) refuse(AgentError::permissionMissing);
}

Task<void> RpcRouter::admit(std::optional<AgentScope> scope,
                            const std::optional<std::string>& connectionId) {
  // One reading on this thread: a hop to the main thread for it would cost more than the rest
  // of a trivial request.
  const Admission now = state_.admission(scope, connectionId);
  if (!now.scopeGranted) refuse(AgentError::scopeDenied);
  if (now.paused) refuse(AgentError::machinePaused);
  if (now.availability != Availability::ready) {
    throw DetailedAgentError(AgentError::machineUnavailable,
                             std::string(message(AgentError::machineUnavailable)),
                             {{"reason", std::string(json::rawValue(now.availability))}});
  }
  co_return;
}

Task<void> RpcRouter::assertReady() {
  const std::optional<std::string> noConnection;
  co_await admit(std::nullopt, noConnection);
}

bool RpcRouter::ownerAsked() {
  return state_.admission(std::nullopt, std::nullopt).ownerAsked;
}

void RpcRouter::assertOwnerNotAsked() {
  if (!ownerAsked()) return;
  throw DetailedAgentError(
      AgentError::machineBusy,
      "Waiting for the person to answer a confirmation. Try again after they decide.");
}

Task<boost::json::value> RpcRouter::dispatch(const Method* row, const RpcFrame& frame) {
  if (row == nullptr || row->handler == nullptr) refuse(AgentError::invalidRequest);
  co_return co_await row->handler(*this, frame);
}

base::WallTime RpcRouter::now() const {
  return wall_ != nullptr ? wall_->now() : std::chrono::system_clock::now();
}

}  // namespace kelvo
