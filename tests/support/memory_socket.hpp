#pragma once

// In-memory message sockets for tests of what runs above a socket. The factory keeps a peer for
// every socket it makes; the test plays the service through it (accepts or refuses the upgrade,
// sends messages, answers pings, closes or drops) and reads what the owner sent. Callbacks are
// posted to the owner's executor, so one io_context and a virtual clock run everything. Peers must
// outlive the owner's executor's work.

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>

#include "service/message_socket.hpp"

namespace kelvo::testing {

class MemorySocketPeer {
 public:
  MemorySocketPeer(std::string url, WebSocketOptions options, platform::Executor owner,
                   WebSocketHandlers handlers)
      : url(std::move(url)),
        options(std::move(options)),
        owner_(std::move(owner)),
        handlers_(std::move(handlers)) {}

  // What the owner asked for.
  const std::string url;
  const WebSocketOptions options;
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : options.headers) {
      if (key == name) return value;
    }
    return std::nullopt;
  }

  // What the owner did.
  bool openCalled = false;
  std::vector<std::string> sent;  // text messages written, in order
  int pings = 0;
  std::optional<int> closeCode;  // close() or destruction of an open socket
  bool cancelled = false;

  bool isOpen() const { return open_ && !ended_; }
  bool ended() const { return ended_; }

  // Answer pings as they come (while open); otherwise they wait for answerPings().
  bool answerPingsAtOnce = true;

  // --- The service's side

  void accept() {
    open_ = true;
    report([](WebSocketHandlers& h) {
      if (h.opened) h.opened();
    });
    for (auto& [text, done] : std::exchange(waitingSends_, {})) write(std::move(text), done);
    if (answerPingsAtOnce) answerPings();
  }
  void refuse(int httpStatus) {
    WebSocketFailure failure;
    failure.kind = WebSocketFailureKind::refused;
    failure.httpStatus = httpStatus;
    fail(std::move(failure));
  }
  void receive(std::string text) {
    report([t = std::move(text)](WebSocketHandlers& h) mutable { h.text(std::move(t)); });
  }
  void receiveBinary(std::string bytes) {
    report([b = std::move(bytes)](WebSocketHandlers& h) mutable { h.binary(std::move(b)); });
  }
  void closeFromService(int code, std::string reason) {
    end();
    report([code, r = std::move(reason)](WebSocketHandlers& h) mutable {
      h.closed(code, std::move(r));
    });
  }
  // Ends the socket with a failure of `kind` (101 as the status once open).
  void fail(WebSocketFailureKind kind) {
    WebSocketFailure failure;
    failure.kind = kind;
    if (open_) failure.httpStatus = 101;
    fail(std::move(failure));
  }
  void fail(WebSocketFailure failure) {
    end();
    report([f = std::move(failure)](WebSocketHandlers& h) mutable { h.failed(std::move(f)); });
  }
  // A pong answers every ping so far.
  void answerPings() {
    for (auto& pong : std::exchange(waitingPings_, {})) settle(pong, true);
  }

  // --- The owner's side (through MemorySocket)

  void ownerSend(std::string text, std::function<void(bool)> done) {
    if (ended_) return settle(done, false);
    if (!open_) {
      waitingSends_.emplace_back(std::move(text), std::move(done));
      return;
    }
    write(std::move(text), done);
  }
  void ownerPing(std::function<void(bool)> pong) {
    ++pings;
    if (ended_) return settle(pong, false);
    waitingPings_.push_back(std::move(pong));
    if (open_ && answerPingsAtOnce) answerPings();
  }
  void ownerClose(int code) {
    if (!ended_ && open_) closeCode = code;
    end();
    reporting_ = false;
  }
  void ownerCancel() {
    if (ended_) return;
    cancelled = true;
    fail(WebSocketFailureKind::cancelled);
  }
  void ownerDestroyed() { ownerClose(1001); }

 private:
  template <class F>
  void report(F&& deliver) {
    if (!reporting_) return;
    boost::asio::post(owner_, [this, d = std::forward<F>(deliver)]() mutable {
      if (reporting_) d(handlers_);
    });
  }
  void settle(const std::function<void(bool)>& callback, bool outcome) {
    if (!callback) return;
    report([callback, outcome](WebSocketHandlers&) { callback(outcome); });
  }
  void write(std::string text, const std::function<void(bool)>& done) {
    sent.push_back(std::move(text));
    settle(done, true);
  }
  // Whatever still waits is answered before the end is reported.
  void end() {
    if (ended_) return;
    ended_ = true;
    for (auto& [text, done] : std::exchange(waitingSends_, {})) settle(done, false);
    for (auto& pong : std::exchange(waitingPings_, {})) settle(pong, false);
  }

  platform::Executor owner_;
  WebSocketHandlers handlers_;
  bool open_ = false;
  bool ended_ = false;
  bool reporting_ = true;
  std::vector<std::pair<std::string, std::function<void(bool)>>> waitingSends_;
  std::vector<std::function<void(bool)>> waitingPings_;
};

class MemorySocket final : public MessageSocket {
 public:
  explicit MemorySocket(std::shared_ptr<MemorySocketPeer> peer) : peer_(std::move(peer)) {}
  ~MemorySocket() override { peer_->ownerDestroyed(); }

  void open() override { peer_->openCalled = true; }
  void sendText(std::string text, std::function<void(bool)> done) override {
    peer_->ownerSend(std::move(text), std::move(done));
  }
  void ping(std::function<void(bool)> pong) override { peer_->ownerPing(std::move(pong)); }
  void close(int code, std::string, std::function<void()> ended) override {
    peer_->ownerClose(code);
    if (ended) ended();
  }
  void cancel() override { peer_->ownerCancel(); }

 private:
  std::shared_ptr<MemorySocketPeer> peer_;
};

// Makes MemorySockets and keeps their peers, in the order they were made.
class MemorySockets {
 public:
  MessageSocketFactory factory() {
    return [this](std::string url, WebSocketOptions options, platform::Executor owner,
                  WebSocketHandlers handlers) -> std::unique_ptr<MessageSocket> {
      peers.push_back(std::make_shared<MemorySocketPeer>(std::move(url), std::move(options),
                                                         std::move(owner), std::move(handlers)));
      return std::make_unique<MemorySocket>(peers.back());
    };
  }
  MemorySocketPeer& last() { return *peers.back(); }

  std::vector<std::shared_ptr<MemorySocketPeer>> peers;
};

}  // namespace kelvo::testing
