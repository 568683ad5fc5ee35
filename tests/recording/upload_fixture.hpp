#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "platform/settings_store.hpp"
#include "protocol/json_value.hpp"
#include "recording/recording_service.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::testing {

// Holds coroutines until opened; opening releases every waiter at once.
class Gate {
 public:
  explicit Gate(boost::asio::io_context& io)
      : timer_(io, boost::asio::steady_timer::time_point::max()) {}
  platform::Task<void> wait() {
    if (open_) co_return;
    co_await timer_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }
  void open() {
    open_ = true;
    timer_.cancel();
  }

 private:
  boost::asio::steady_timer timer_;
  bool open_ = false;
};

// The service's recording endpoints: answers by path (scripted answers first, then the
// default), every call recorded as "POST <path> <body>" or "PUT <url> <file>".
class FakeRecordingService final : public RecordingService {
 public:
  platform::Task<Answer> post(std::string_view path, boost::json::object body) override {
    calls.push_back("POST " + std::string(path) + " " + json::serialize(body));
    if (gate) co_await gate->wait();
    auto& scripted = answers[std::string(path)];
    if (!scripted.empty()) {
      auto answer = scripted.front();
      scripted.pop_front();
      co_return answer;
    }
    co_return defaults(path);
  }
  platform::Task<int> put(std::string url, std::string file) override {
    calls.push_back("PUT " + url + " " + file);
    if (!putStatuses.empty()) {
      const int status = putStatuses.front();
      putStatuses.pop_front();
      co_return status;
    }
    co_return 200;
  }

  static Answer answer(int status, const std::string& json = "") {
    Answer result{.status = status, .body = std::nullopt};
    // A body that is not an object reaches the uploader as none, as over HTTP.
    if (auto parsed = json::parse(json); parsed && parsed->is_object()) {
      result.body = parsed->as_object();
    }
    return result;
  }
  static Answer defaults(std::string_view path) {
    if (path == "machines/recordings") {
      return answer(200, R"({"recordingId":"r1","uploadUrl":"https://uploads.example/r1"})");
    }
    return answer(200, "{}");
  }

  std::map<std::string, std::deque<Answer>> answers;
  std::deque<int> putStatuses;
  std::vector<std::string> calls;
  Gate* gate = nullptr;  // holds every post while set
};

}  // namespace kelvo::testing
