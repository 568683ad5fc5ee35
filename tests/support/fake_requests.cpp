#include "support/fake_requests.hpp"

#include <boost/json/parse.hpp>

namespace kelvo::testing {

std::optional<boost::json::object> askOnce(FakeConnection& connection, std::size_t& next,
                                           const std::string& frame, const std::string& id,
                                           std::chrono::milliseconds timeout) {
  connection.sendText(frame);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) return std::nullopt;
    auto received = connection.waitForFrame(next, left);
    if (!received) return std::nullopt;
    ++next;
    if (received->kind != FakeFrame::Kind::text) continue;
    boost::system::error_code ec;
    auto value = boost::json::parse(received->payload, ec);
    if (ec || !value.is_object()) continue;
    const auto& reply = value.as_object();
    const auto* replyId = reply.if_contains("id");
    if (replyId && *replyId == id.c_str() && !reply.contains("method")) return reply;
  }
}

}  // namespace kelvo::testing
