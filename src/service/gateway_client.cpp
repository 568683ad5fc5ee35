#include "service/gateway_client.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <random>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

#include "base/locked_box.hpp"
#include "platform/hop.hpp"
#include "platform/localization.hpp"
#include "protocol/file_models.hpp"
#include "protocol/machine_endpoint.hpp"
#include "service/gateway_address.hpp"
#include "service/gateway_failure.hpp"
#include "service/websocket_transport.hpp"

namespace kelvo {
namespace {

using platform::Duration;
using platform::Task;

constexpr double kMinRandomFactor = 1.0;
constexpr double kMaxRandomFactor = 1.3;
constexpr int kGoingAway = 1001;

static_assert(kMaxRequestFrameBytes >= (kMaxFileBytes + 2) / 3 * 4,
              "the largest upload must fit one request frame");

// A background loop of one socket (heartbeat, ping) or of one pending
// reconnection: cancelling it wakes its wait, and the loop ends at its next
// check.
struct Loop {
  std::shared_ptr<bool> cancelled;
  std::shared_ptr<platform::Timer> timer;

  void cancel() const {
    *cancelled = true;
    timer->cancel();
  }
};

}  // namespace

class GatewayClient::Core : public std::enable_shared_from_this<Core> {
 public:
  Core(MessageSocketFactory sockets, platform::Executor executor, platform::Clock& continuous,
       platform::WallClock& wall, GatewayClientSettings settings)
      : sockets_(std::move(sockets)),
        executor_(std::move(executor)),
        clock_(continuous),
        wall_(wall),
        settings_(std::move(settings)),
        random_(std::random_device{}()) {}

  const platform::Executor& executor() const { return executor_; }
  GatewayConnectionState published() const { return published_.value(); }

  void connect(std::string machineToken, GatewayRequestHandler handler) {
    machineToken_ = std::move(machineToken);
    handler_ = std::move(handler);
    stopped_ = false;
    reconnectAttempt_ = 0;
    openSocket();
  }

  void stop() {
    stopped_ = true;
    machineToken_.reset();
    teardown();
    publish(GatewayConnectionState::notLinked());
  }

  void reconnectNow() {
    if (stopped_ || !machineToken_ || state_.is(GatewayConnectionState::Case::tokenRejected) ||
        state_.is(GatewayConnectionState::Case::updateRequired)) {
      return;
    }
    reconnectAttempt_ = 0;
    openSocket();
  }

  // The owner is gone, or the program ends: end everything without publishing. `closed` runs
  // once the socket's closing handshake ended (at once without a socket).
  void shutdown(std::function<void()> closed = {}) {
    stopped_ = true;
    machineToken_.reset();
    handler_ = nullptr;
    if (!link_) {
      if (closed) closed();
      closed = nullptr;
    }
    teardown(std::move(closed));
  }

  // Sends `text` (when there is one) after the operations already queued.
  void postSend(std::optional<std::string> text) {
    if (!text) return;
    boost::asio::post(executor_, [self = shared_from_this(), t = std::move(*text)]() mutable {
      platform::spawn(self->executor_, [self, t = std::move(t)]() mutable -> Task<void> {
        co_await self->sendText(std::move(t));
      });
    });
  }

 private:
  // One opened socket.
  struct Link {
    std::int64_t generation = 0;
    std::unique_ptr<MessageSocket> socket;
    // Received requests not yet handled, and their size.
    std::deque<std::string> inbox;
    std::size_t queuedBytes = 0;
    bool draining = false;
    // Sends whose completion has not been reported yet, by number.
    std::map<std::uint64_t, std::function<void(bool)>> sendsInFlight;
    std::uint64_t lastSend = 0;

    void finishSend(std::uint64_t id, bool sent) {
      auto it = sendsInFlight.find(id);
      if (it == sendsInFlight.end()) return;
      auto resume = std::move(it->second);
      sendsInFlight.erase(it);
      resume(sent);
    }

    // The closed socket reports nothing more: answer its sends here.
    void abandonSends() {
      auto waiting = std::exchange(sendsInFlight, {});
      for (auto& [id, resume] : waiting) resume(false);
    }
  };

  // --- Opening and closing ----------------------------------------------------

  void openSocket() {
    if (!machineToken_) return;
    teardown();
    ++generation_;
    auto link = std::make_shared<Link>();
    link->generation = generation_;

    WebSocketOptions options;
    options.headers = {{"Authorization", "Bearer " + *machineToken_},
                       {"X-Kelvo-App-Version", settings_.appVersion}};
    options.upgradeTimeout = kUpgradeTimeout;
    options.clock = &clock_;
    options.extraCaFile = settings_.extraCaFile;
    options.maxMessageBytes = settings_.maxRequestBytes;
    link->socket = sockets_(
        GatewayAddress::appendingPath(settings_.gatewayURL, protocol::MachineEndpoint::connect),
        std::move(options), executor_, handlersFor(generation_));
    link_ = link;

    publish(GatewayConnectionState::connecting());
    link->socket->open();

    heartbeatLoop_ = makeLoop();
    platform::spawn(executor_, [self = shared_from_this(), loop = *heartbeatLoop_]() -> Task<void> {
      co_await self->runHeartbeat(loop);
    });
  }

  // Pings start with the open socket: a ping queued behind a slow upgrade would end it at the
  // pong time-out, long before the upgrade's own time-out.
  void opened(std::int64_t generation) {
    if (!isCurrent(generation) || pingLoop_) return;
    pingLoop_ = makeLoop();
    platform::spawn(executor_,
                    [self = shared_from_this(), loop = *pingLoop_, generation]() -> Task<void> {
                      co_await self->runPing(loop, generation);
                    });
  }

  // `closed` (when given) runs once the socket's closing handshake ended.
  void teardown(std::function<void()> closed = {}) {
    for (std::optional<Loop>* loop : {&heartbeatLoop_, &pingLoop_, &reconnectLoop_}) {
      if (*loop) (*loop)->cancel();
      loop->reset();
    }
    if (link_) {
      link_->socket->close(kGoingAway, {}, std::move(closed));
      link_->socket.reset();
      link_->abandonSends();
      link_->inbox.clear();
      link_->queuedBytes = 0;
      link_.reset();
    }
  }

  WebSocketHandlers handlersFor(std::int64_t generation) {
    std::weak_ptr<Core> weak = weak_from_this();
    WebSocketHandlers handlers;
    handlers.opened = [weak, generation] {
      if (auto self = weak.lock()) self->opened(generation);
    };
    handlers.text = [weak, generation](std::string text) {
      if (auto self = weak.lock()) self->received(generation, std::move(text));
    };
    handlers.binary = [weak, generation](std::string) {
      // Ignored, but a sign of life.
      if (auto self = weak.lock()) self->markConnected(generation);
    };
    handlers.closed = [weak, generation](int code, std::string reason) {
      if (auto self = weak.lock()) self->closedByService(generation, code, std::move(reason));
    };
    handlers.failed = [weak, generation](WebSocketFailure failure) {
      if (auto self = weak.lock()) self->failed(generation, std::move(failure));
    };
    return handlers;
  }

  Loop makeLoop() {
    return Loop{std::make_shared<bool>(false),
                std::make_shared<platform::Timer>(clock_, executor_)};
  }

  // True while the socket of `generation` is the open one of a running client.
  bool isCurrent(std::int64_t generation) const {
    return !stopped_ && link_ && link_->generation == generation;
  }

  // --- State ---------------------------------------------------------------------

  void publish(GatewayConnectionState state) {
    state_ = state;
    published_.set(state);
    if (settings_.onState) settings_.onState(state);
  }

  // A sign of life of the socket of `generation`. A socket that was torn down
  // or replaced since cannot change anything.
  void markConnected(std::int64_t generation) {
    if (!isCurrent(generation)) return;
    reconnectAttempt_ = 0;
    if (!state_.is(GatewayConnectionState::Case::connected)) {
      publish(GatewayConnectionState::connected());
    }
  }

  // --- Failures and reconnection ---------------------------------------------------

  void closedByService(std::int64_t generation, int code, std::string reason) {
    if (!isCurrent(generation)) return;
    handleFailure(GatewayFailure::classify(101, code, reason, L("gateway.reason.closed")));
  }

  void failed(std::int64_t generation, WebSocketFailure failure) {
    if (!isCurrent(generation)) return;
    handleFailure(GatewayFailure::classify(failure.httpStatus, std::nullopt, std::nullopt,
                                           describeFailure(failure.kind)));
  }

  void handleFailure(const GatewayFailure& failure) {
    teardown();
    switch (failure.kind()) {
      case GatewayFailure::Case::tokenRejected:
        publish(GatewayConnectionState::tokenRejected());
        return;
      case GatewayFailure::Case::updateRequired:
        publish(GatewayConnectionState::updateRequired());
        return;
      case GatewayFailure::Case::transient:
        break;
    }
    if (reconnectAttempt_ < std::numeric_limits<std::int64_t>::max()) ++reconnectAttempt_;
    const std::chrono::duration<double> seconds(GatewayFailure::retryDelay(reconnectAttempt_) *
                                                randomFactor());
    const Duration delay = std::chrono::round<Duration>(seconds);
    publish(GatewayConnectionState::retrying(
        failure.reason(),
        wall_.now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(delay)));
    reconnectLoop_ = makeLoop();
    platform::spawn(executor_,
                    [self = shared_from_this(), loop = *reconnectLoop_, delay,
                     generation = generation_]() -> Task<void> {
                      co_await self->runReconnect(loop, delay, generation);
                    });
  }

  double randomFactor() {
    double factor = 0;
    if (settings_.randomFactor) {
      factor = settings_.randomFactor();
    } else {
      // Both ends possible.
      std::uniform_real_distribution<double> draw(
          kMinRandomFactor, std::nextafter(kMaxRandomFactor, kMaxRandomFactor + 1));
      factor = draw(random_);
    }
    if (!(factor >= kMinRandomFactor)) return kMinRandomFactor;  // NaN included
    return std::min(factor, kMaxRandomFactor);
  }

  Task<void> runReconnect(Loop loop, Duration delay, std::int64_t generation) {
    const bool waited = co_await platform::sleepFor(*loop.timer, delay);
    if (!waited || *loop.cancelled) co_return;
    if (!stopped_ && generation_ == generation) openSocket();
  }

  // --- Requests ---------------------------------------------------------------------

  void received(std::int64_t generation, std::string text) {
    if (!isCurrent(generation)) return;
    markConnected(generation);
    Link& link = *link_;
    link.queuedBytes += text.size();
    if (link.queuedBytes > settings_.maxQueuedBytes) {
      // The service floods the socket faster than requests can be served.
      link.socket->cancel();
      return;
    }
    link.inbox.push_back(std::move(text));
    if (link.draining) return;
    link.draining = true;
    platform::spawn(executor_, [self = shared_from_this(), l = link_]() -> Task<void> {
      co_await self->drain(l);
    });
  }

  // Handles the socket's requests one at a time, each until its reply went out.
  // Ends when the socket is no longer the current one; its waiting requests are
  // then dropped with it.
  Task<void> drain(std::shared_ptr<Link> link) {
    while (!stopped_ && link_ == link && !link->inbox.empty()) {
      std::string text = std::move(link->inbox.front());
      link->inbox.pop_front();
      link->queuedBytes -= std::min(link->queuedBytes, text.size());
      co_await handleText(std::move(text));
    }
    link->draining = false;
  }

  Task<void> handleText(std::string text) {
    std::optional<RpcFrame> frame = readRequestFrame(text);
    // The frame holds its own copy of the parameters: let go of the text (up to
    // one upload's worth) before the request is handled.
    std::string().swap(text);
    if (!frame || !handler_) co_return;
    const std::string id = frame->id;
    // A copy: connect() may replace the handler while this call runs.
    GatewayRequestHandler handler = handler_;
    std::optional<RpcReply> reply;
    try {
      reply = co_await handler(std::move(*frame));
    } catch (...) {
      reply = internalErrorReply(id);
    }
    if (!reply) co_return;
    if (std::optional<std::string> out = replyFrame(*reply)) co_await sendText(std::move(*out));
  }

  // --- Sending ------------------------------------------------------------------------

  // Sends on the current socket and waits for the outcome. A completed send is
  // a sign of life; a failed one drops the socket it was sent on, if that is
  // still the current one.
  Task<void> sendText(std::string text) {
    std::shared_ptr<Link> link = link_;
    if (!link || !link->socket) co_return;
    const bool sent = co_await write(link, std::move(text));
    if (!sent && link_ == link) link->socket->cancel();
  }

  // The sign of life is taken when the socket reports the completed send, before
  // anything it reports later (its failure): the waiting coroutine resumes only
  // after a hop, by which time that failure may have replaced the socket.
  Task<bool> write(std::shared_ptr<Link> link, std::string text) {
    auto start = [](auto handler, std::weak_ptr<Core> owner, std::shared_ptr<Link> target,
                    std::string message) {
      auto resume = std::make_shared<decltype(handler)>(std::move(handler));
      const std::uint64_t id = ++target->lastSend;
      target->sendsInFlight.emplace(
          id, [resume, owner, generation = target->generation](bool sent) {
            if (auto self = owner.lock(); self && sent) self->markConnected(generation);
            auto ex = boost::asio::get_associated_executor(*resume);
            boost::asio::post(ex, [resume, sent]() mutable { std::move (*resume)(sent); });
          });
      std::weak_ptr<Link> weak = target;
      target->socket->sendText(std::move(message), [weak, id](bool sent) {
        if (auto l = weak.lock()) l->finishSend(id, sent);
      });
    };
    co_return co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable),
                                                   void(bool)>(
        start, boost::asio::use_awaitable, weak_from_this(), std::move(link), std::move(text));
  }

  // --- Heartbeat and ping ---------------------------------------------------------------

  Task<void> runHeartbeat(Loop loop) {
    for (;;) {
      if (*loop.cancelled) co_return;
      if (settings_.heartbeat) {
        std::optional<HeartbeatReport> report;
        try {
          report = co_await settings_.heartbeat();
        } catch (...) {
          report.reset();
        }
        // Its socket may have been replaced meanwhile; the new one has its own.
        if (*loop.cancelled) co_return;
        if (report) {
          if (std::optional<std::string> text = heartbeatFrame(*report)) {
            co_await sendText(std::move(*text));
            // Torn down while sending: a wait begun now would hold its timer for a whole period.
            if (*loop.cancelled) co_return;
          }
        }
      }
      co_await platform::sleepFor(*loop.timer, kHeartbeatInterval);
    }
  }

  Task<void> runPing(Loop loop, std::int64_t generation) {
    co_await platform::sleepFor(*loop.timer, kFirstPingDelay);
    for (;;) {
      if (*loop.cancelled) co_return;
      const bool alive = co_await ping(loop, generation);
      if (*loop.cancelled) co_return;
      if (!alive) {
        // No pong in time: drop the socket; its failure brings the retry.
        if (isCurrent(generation)) link_->socket->cancel();
        co_return;
      }
      co_await platform::sleepFor(*loop.timer, kPingInterval);
    }
  }

  // True when the pong came within the time-out. The pong, the time-out and a
  // cancellation of the loop all end the one wait on the loop's timer. The pong
  // is a sign of life as the socket reports it, as a completed send is.
  Task<bool> ping(Loop loop, std::int64_t generation) {
    if (!isCurrent(generation)) co_return false;
    auto answer = std::make_shared<std::optional<bool>>();
    std::weak_ptr<platform::Timer> timer = loop.timer;
    link_->socket->ping([answer, timer, weak = weak_from_this(), generation](bool ponged) {
      if (answer->has_value()) return;
      *answer = ponged;
      if (auto self = weak.lock(); self && ponged) self->markConnected(generation);
      if (auto t = timer.lock()) t->cancel();
    });
    co_await platform::sleepFor(*loop.timer, kPongTimeout);
    co_return answer->value_or(false);
  }

  MessageSocketFactory sockets_;
  platform::Executor executor_;
  platform::Clock& clock_;
  platform::WallClock& wall_;
  const GatewayClientSettings settings_;
  std::mt19937_64 random_;

  std::shared_ptr<Link> link_;  // the current socket
  GatewayRequestHandler handler_;
  std::optional<std::string> machineToken_;
  std::int64_t generation_ = 0;
  std::optional<Loop> heartbeatLoop_;
  std::optional<Loop> pingLoop_;
  std::optional<Loop> reconnectLoop_;
  std::int64_t reconnectAttempt_ = 0;
  bool stopped_ = true;
  GatewayConnectionState state_ = GatewayConnectionState::notLinked();
  LockedBox<GatewayConnectionState> published_{GatewayConnectionState::notLinked()};
};

GatewayClient::GatewayClient(NetworkContext& network, platform::Executor executor,
                             platform::Clock& continuous, platform::WallClock& wall,
                             GatewayClientSettings settings)
    : GatewayClient(webSocketFactory(network), std::move(executor), continuous, wall,
                    std::move(settings)) {}

GatewayClient::GatewayClient(MessageSocketFactory sockets, platform::Executor executor,
                             platform::Clock& continuous, platform::WallClock& wall,
                             GatewayClientSettings settings)
    : core_(std::make_shared<Core>(std::move(sockets), std::move(executor), continuous, wall,
                                   std::move(settings))) {}

GatewayClient::~GatewayClient() {
  boost::asio::post(core_->executor(), [core = core_] { core->shutdown(); });
}

void GatewayClient::connect(std::string machineToken, GatewayRequestHandler handler) {
  boost::asio::post(core_->executor(),
                    [core = core_, t = std::move(machineToken), h = std::move(handler)]() mutable {
                      core->connect(std::move(t), std::move(h));
                    });
}

void GatewayClient::stop() {
  boost::asio::post(core_->executor(), [core = core_] { core->stop(); });
}

void GatewayClient::goAway(std::function<void()> closed) {
  boost::asio::post(core_->executor(), [core = core_, c = std::move(closed)]() mutable {
    core->shutdown(std::move(c));
  });
}

void GatewayClient::reconnectNow() {
  boost::asio::post(core_->executor(), [core = core_] { core->reconnectNow(); });
}

void GatewayClient::send(boost::json::object frame) {
  // Written here, on the caller's thread: the text is all the client needs.
  core_->postSend(frameText(frame));
}

void GatewayClient::sendEvent(MachineEventType event, std::optional<std::string> connectionId,
                              boost::json::object data) {
  core_->postSend(eventFrame(event, connectionId, data));
}

GatewayConnectionState GatewayClient::state() const {
  return core_->published();
}

const platform::Executor& GatewayClient::executor() const {
  return core_->executor();
}

}  // namespace kelvo
