#pragma once

// What the gateway client's tests share: the client on an io_context that the test thread runs,
// every timer on virtual time, a request handler the test can hold, and the published states.
// Subclasses say where the sockets come from (make()).

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "platform/hop.hpp"
#include "platform/virtual_clock.hpp"
#include "service/gateway_client.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using State = GatewayConnectionState;
using Case = GatewayConnectionState::Case;

class GatewayClientFixture : public ::testing::Test {
 protected:
  void TearDown() override { destroyClient(); }

  GatewayClientSettings settingsFor(std::string gatewayURL) {
    GatewayClientSettings s;
    s.gatewayURL = std::move(gatewayURL);
    s.appVersion = "1.2.3";
    s.onState = [this](const State& state) { states_.push_back(state); };
    s.heartbeat = [this]() -> platform::Task<std::optional<HeartbeatReport>> {
      ++heartbeats_;
      HeartbeatReport report;
      report.computerName = "test-host";
      co_return report;
    };
    s.randomFactor = [this] { return factor_; };
    return s;
  }

  // A fresh client (the previous one destroyed), with no states seen yet.
  GatewayClient& start(GatewayClientSettings settings) {
    destroyClient();
    states_.clear();
    heartbeats_ = 0;
    client_ = make(std::move(settings));
    return *client_;
  }
  virtual std::unique_ptr<GatewayClient> make(GatewayClientSettings settings) = 0;

  void destroyClient() {
    release();
    if (!client_) return;
    client_.reset();
    io_.poll();
  }

  // Answers {"id", "result": method}; holds each request while `hold_` is set until release().
  GatewayRequestHandler handler() {
    return [this](RpcFrame frame) -> platform::Task<std::optional<RpcReply>> {
      handled_.push_back(frame);
      log_.push_back("start " + frame.id);
      if (hold_) co_await gate_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
      log_.push_back("end " + frame.id);
      co_return successReply(frame.id, boost::json::value(frame.method));
    };
  }
  void release() {
    hold_ = false;
    gate_.cancel();
    io_.poll();
  }

  void advance(platform::Duration by) {
    time_.advance(by, [this] { io_.poll(); });
    io_.poll();
  }

  platform::Duration delayOf(const State& retrying) {
    return retrying.nextAttempt() - time_.wall().now();
  }

  boost::asio::io_context io_;
  // poll() would stop the context for good whenever it ran out of work.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{
      io_.get_executor()};
  platform::VirtualTime time_;

  std::vector<State> states_;
  int heartbeats_ = 0;
  double factor_ = 1.0;
  std::vector<RpcFrame> handled_;
  std::vector<std::string> log_;
  bool hold_ = false;
  boost::asio::steady_timer gate_{io_, boost::asio::steady_timer::time_point::max()};
  std::unique_ptr<GatewayClient> client_;
};

}  // namespace
}  // namespace kelvo
